/* A library that stands where the crash layer looks for libdw but holds none
   of its functions: crash reports must then come without it. */
int zumr_nodw_library = 1;
