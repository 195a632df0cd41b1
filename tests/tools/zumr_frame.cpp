// Pictures of a window for the script tests, without an image encoder in the
// loop: one XGetImage of the window, kept as a raw PPM, and the questions the
// tests ask of a picture answered straight from its pixels.
//
//   zumr_frame shot <window id|root> <out.ppm or -> [question...]
//       grabs the window once and writes it as a binary PPM (none for "-"); a
//       question after it is asked of that picture (its result printed, its
//       status returned)
//   zumr_frame spot <window id|root> <x> <y>
//       "r g b" of one pixel of the window, grabbed alone
//   zumr_frame copy <picture> <out.ppm>
//       the picture (any kind read here) as a binary PPM
//   zumr_frame small <picture> <out.ppm> <WxH> [geometry]
//       the crop (the whole picture without one) scaled to WxH as
//       ImageMagick's -scale 'WxH!' scales it (each pixel the average of the
//       area it covers), 8 bits a channel, as a binary PPM
//   zumr_frame distance <picture> <picture>
//       the normalised root mean square error of two pictures of one size
//       over their three channels, as ImageMagick's compare -metric RMSE
//       gives it (in brackets)
//   zumr_frame size <picture>
//       "WxH"
//   zumr_frame share <picture> <colour> <fuzz %> [geometry]
//       the share (0..1) of the pixels of the crop (WxH+X+Y, the whole picture
//       without one) that lie within the fuzz of the colour: the squared
//       distance over the three channels at most three times the square of
//       the fuzz's share of the full scale, as ImageMagick's -fuzz measures it
//   zumr_frame changed <before> <after> <geometry>
//       the pixels of the crop that differ by more than 24 in any channel
//   zumr_frame lit <before> <after> <geometry> <r|g|b>
//       the pixels of the crop whose channel rose by at least 60 while the
//       other two stayed within 12
//   zumr_frame pixel <picture> <x> <y>
//       "r g b" of one pixel
//   zumr_frame columns <picture> <geometry> <n>
//       the crop averaged down to n pixels in a row: n lines of "r g b"
//
// A picture is a binary PPM (maxval 255) or an xwd dump of a TrueColor window;
// any other file is read through ImageMagick's convert. A question asked of
// a shot with "shot" names the shot as "-" (e.g. "changed ref.ppm - 1280x720+0+0").
// Colours: #rgb, #rrggbb, rgb(r,g,b), white, black, red, green, blue.
// (a question on "-" reads the shot; "small" on it writes the shot's crop
// scaled down in place of the whole shot: "shot <id> - small - out.ppm 320x180").
// Exit status: 0 answered, 1 no picture (no window, a bad file), 2 bad use.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Picture {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb; // w * h * 3
  const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * w + x) * 3]; }
};

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

const int kMaxSide = 16384;

int fail(const char* what, const std::string& about) {
  std::fprintf(stderr, "zumr_frame: %s%s%s\n", what, about.empty() ? "" : ": ", about.c_str());
  return 1;
}

// ---- Reading pictures ----

bool read_all(const std::string& path, std::vector<uint8_t>& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  // (the size only a hint: the file is read to its end whatever it says)
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long size = std::ftell(f);
    if (size > 0 && size < (1L << 30)) out.reserve(static_cast<size_t>(size));
    std::rewind(f);
  }
  uint8_t buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

bool read_command(const std::string& cmd, std::vector<uint8_t>& out) {
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return false;
  uint8_t buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  return pclose(f) == 0;
}

// A PPM header field: whitespace and comments skipped, the number bounded.
bool ppm_number(const std::vector<uint8_t>& d, size_t& pos, long& value) {
  while (pos < d.size()) {
    if (d[pos] == '#') {
      while (pos < d.size() && d[pos] != '\n') ++pos;
    } else if (d[pos] == ' ' || d[pos] == '\t' || d[pos] == '\r' || d[pos] == '\n') {
      ++pos;
    } else {
      break;
    }
  }
  if (pos >= d.size() || d[pos] < '0' || d[pos] > '9') return false;
  value = 0;
  while (pos < d.size() && d[pos] >= '0' && d[pos] <= '9') {
    value = value * 10 + (d[pos] - '0');
    if (value > 1000000) return false;
    ++pos;
  }
  return true;
}

bool parse_ppm(const std::vector<uint8_t>& d, Picture& p, std::string& why) {
  size_t pos = 2;
  long w, h, maxval;
  if (!ppm_number(d, pos, w) || !ppm_number(d, pos, h) || !ppm_number(d, pos, maxval)) {
    why = "a PPM header without its size";
    return false;
  }
  ++pos; // the one whitespace before the pixels
  if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide || maxval < 1 || maxval > 65535) {
    why = "a PPM size or depth out of range";
    return false;
  }
  const size_t bytes = maxval > 255 ? 2 : 1;
  const size_t need = static_cast<size_t>(w) * h * 3 * bytes;
  if (pos > d.size() || d.size() - pos < need) {
    why = "a PPM shorter than its size";
    return false;
  }
  p.w = static_cast<int>(w);
  p.h = static_cast<int>(h);
  p.rgb.resize(static_cast<size_t>(w) * h * 3);
  if (maxval == 255) {
    std::copy(d.begin() + pos, d.begin() + pos + need, p.rgb.begin());
    return true;
  }
  for (size_t i = 0; i < p.rgb.size(); ++i) {
    unsigned v = bytes == 2 ? (d[pos + 2 * i] << 8 | d[pos + 2 * i + 1]) : d[pos + i];
    p.rgb[i] = static_cast<uint8_t>((v * 255 + maxval / 2) / maxval);
  }
  return true;
}

uint32_t be32(const std::vector<uint8_t>& d, size_t at) {
  return uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8 | d[at + 3];
}

int mask_shift(uint32_t mask) {
  int s = 0;
  while (s < 32 && !(mask >> s & 1)) ++s;
  return s;
}

uint8_t channel(uint32_t pixel, uint32_t mask) {
  if (!mask) return 0;
  const int s = mask_shift(mask);
  const uint32_t top = mask >> s;
  return static_cast<uint8_t>(((pixel >> s & top) * 255 + top / 2) / top);
}

// An xwd dump (X Window Dump version 7) of a ZPixmap in 24 or 32 bits a pixel.
bool parse_xwd(const std::vector<uint8_t>& d, Picture& p, std::string& why) {
  if (d.size() < 100) {
    why = "an xwd file shorter than its header";
    return false;
  }
  const uint32_t header = be32(d, 0), format = be32(d, 8), w = be32(d, 16), h = be32(d, 20);
  const uint32_t byte_order = be32(d, 28), bpp = be32(d, 44), line = be32(d, 48);
  const uint32_t rmask = be32(d, 60), gmask = be32(d, 64), bmask = be32(d, 68), ncolors = be32(d, 76);
  if (header < 100 || header > d.size() || format != ZPixmap || (bpp != 24 && bpp != 32) || w < 1 || h < 1 ||
      w > kMaxSide || h > kMaxSide || ncolors > 65536 || line < w * (bpp / 8) || line > 4u * kMaxSide + 64) {
    why = "an xwd file of a kind not read here, or out of range";
    return false;
  }
  const size_t pixels = header + static_cast<size_t>(ncolors) * 12;
  if (pixels > d.size() || (d.size() - pixels) / line < h) {
    why = "an xwd file shorter than its size";
    return false;
  }
  p.w = static_cast<int>(w);
  p.h = static_cast<int>(h);
  p.rgb.resize(static_cast<size_t>(w) * h * 3);
  const size_t step = bpp / 8;
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* row = &d[pixels + static_cast<size_t>(y) * line];
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* s = row + x * step;
      uint32_t v = 0;
      for (size_t k = 0; k < step; ++k) {
        v |= uint32_t(s[k]) << (byte_order == MSBFirst ? 8 * (step - 1 - k) : 8 * k);
      }
      uint8_t* o = &p.rgb[(static_cast<size_t>(y) * w + x) * 3];
      o[0] = channel(v, rmask);
      o[1] = channel(v, gmask);
      o[2] = channel(v, bmask);
    }
  }
  return true;
}

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

bool load(const std::string& path, Picture& p) {
  std::vector<uint8_t> d;
  std::string why;
  if (!read_all(path, d)) {
    fail("cannot read", path + ": " + std::strerror(errno));
    return false;
  }
  bool ok;
  if (d.size() >= 2 && d[0] == 'P' && d[1] == '6') {
    ok = parse_ppm(d, p, why);
  } else if (d.size() >= 8 && be32(d, 4) == 7) {
    ok = parse_xwd(d, p, why);
  } else {
    std::vector<uint8_t> conv;
    ok = read_command("convert " + quoted(path) + " -alpha off -depth 8 ppm:- 2>/dev/null", conv) &&
         conv.size() >= 2 && conv[0] == 'P' && conv[1] == '6' && parse_ppm(conv, p, why);
    if (!ok && why.empty()) why = "no picture ImageMagick reads";
  }
  if (!ok) fail(why.c_str(), path);
  return ok;
}

// ---- Grabbing ----

int x_error(Display*, XErrorEvent* e) {
  char text[256];
  XGetErrorText(e->display, e->error_code, text, sizeof text);
  std::fprintf(stderr, "zumr_frame: X error: %s\n", text);
  std::exit(1);
}

// The window's picture, or with spot the one pixel of the window at spot's
// x and y (the rest of spot unused).
bool grab(const std::string& id, Picture& p, const Rect* spot = nullptr) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return fail("no X display", "") == 0;
  XSetErrorHandler(x_error);
  Window win;
  if (id == "root") {
    win = DefaultRootWindow(dpy);
  } else {
    char* end = nullptr;
    unsigned long v = std::strtoul(id.c_str(), &end, 0);
    if (id.empty() || *end || v == 0) {
      XCloseDisplay(dpy);
      return fail("not a window id", id) == 0;
    }
    win = static_cast<Window>(v);
  }
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, win, &a) || a.map_state != IsViewable || a.width < 1 || a.height < 1 ||
      a.width > kMaxSide || a.height > kMaxSide) {
    XCloseDisplay(dpy);
    return fail("the window is not on the screen", id) == 0;
  }
  // Only the part of the window on the screen can be read (XGetImage fails
  // on the rest): a window partly off the screen gives that part, as import
  // and xwd give it.
  XWindowAttributes ra;
  int rx = 0, ry = 0;
  Window child;
  if (!XGetWindowAttributes(dpy, a.root, &ra) || !XTranslateCoordinates(dpy, win, a.root, 0, 0, &rx, &ry, &child)) {
    XCloseDisplay(dpy);
    return fail("the window's place on the screen is unknown", id) == 0;
  }
  const int x0 = std::max(0, -rx), y0 = std::max(0, -ry);
  const int x1 = std::min(a.width, ra.width - rx), y1 = std::min(a.height, ra.height - ry);
  if (x1 <= x0 || y1 <= y0) {
    XCloseDisplay(dpy);
    return fail("the window lies off the screen", id) == 0;
  }
  int gx = x0, gy = y0, gw = x1 - x0, gh = y1 - y0;
  if (spot) {
    if (spot->x < x0 || spot->y < y0 || spot->x >= x1 || spot->y >= y1) {
      XCloseDisplay(dpy);
      return fail("the pixel lies outside the window's part on the screen",
                  std::to_string(spot->x) + "," + std::to_string(spot->y)) == 0;
    }
    gx = spot->x;
    gy = spot->y;
    gw = gh = 1;
  }
  XImage* img = XGetImage(dpy, win, gx, gy, gw, gh, AllPlanes, ZPixmap);
  if (!img) {
    XCloseDisplay(dpy);
    return fail("XGetImage gave no picture", id) == 0;
  }
  p.w = gw;
  p.h = gh;
  p.rgb.resize(static_cast<size_t>(p.w) * p.h * 3);
  const bool fast = img->bits_per_pixel == 32 && img->byte_order == LSBFirst && img->red_mask == 0xff0000 &&
                    img->green_mask == 0xff00 && img->blue_mask == 0xff;
  for (int y = 0; y < p.h; ++y) {
    uint8_t* o = &p.rgb[static_cast<size_t>(y) * p.w * 3];
    if (fast) {
      const uint8_t* s = reinterpret_cast<const uint8_t*>(img->data) + static_cast<size_t>(y) * img->bytes_per_line;
      for (int x = 0; x < p.w; ++x, s += 4, o += 3) {
        o[0] = s[2];
        o[1] = s[1];
        o[2] = s[0];
      }
    } else {
      for (int x = 0; x < p.w; ++x, o += 3) {
        const unsigned long v = XGetPixel(img, x, y);
        o[0] = channel(static_cast<uint32_t>(v), static_cast<uint32_t>(img->red_mask));
        o[1] = channel(static_cast<uint32_t>(v), static_cast<uint32_t>(img->green_mask));
        o[2] = channel(static_cast<uint32_t>(v), static_cast<uint32_t>(img->blue_mask));
      }
    }
  }
  XDestroyImage(img);
  XCloseDisplay(dpy);
  return true;
}

bool save(const Picture& p, const std::string& path) {
  const std::string tmp = path + ".part";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return fail("cannot write", tmp + ": " + std::strerror(errno)) == 0;
  std::fprintf(f, "P6\n%d %d\n255\n", p.w, p.h);
  bool ok = std::fwrite(p.rgb.data(), 1, p.rgb.size(), f) == p.rgb.size();
  ok = std::fclose(f) == 0 && ok;
  // A reader never sees half a picture: the file appears whole.
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return fail("cannot write", path) == 0;
  }
  return true;
}

// ---- Questions ----

// WxH+X+Y (or W and H with %, shares of the picture), clipped to the picture
// as ImageMagick's -crop clips it; an empty crop is an error.
bool parse_geometry(const std::string& g, const Picture& p, Rect& r) {
  double w, h;
  int x = 0, y = 0, n = 0;
  char wp = 0, hp = 0;
  const char* s = g.c_str();
  if (std::sscanf(s, "%lf%n", &w, &n) != 1) return false;
  s += n;
  if (*s == '%') wp = *s++;
  if (*s++ != 'x' || std::sscanf(s, "%lf%n", &h, &n) != 1) return false;
  s += n;
  if (*s == '%') hp = *s++;
  if (*s) {
    if (std::sscanf(s, "%d%d%n", &x, &y, &n) != 2 || (s[0] != '+' && s[0] != '-')) return false;
    s += n;
    if (*s) return false;
  }
  if (wp) w = std::floor(p.w * w / 100.0 + 0.5);
  if (hp) h = std::floor(p.h * h / 100.0 + 0.5);
  if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) return false;
  const long x0 = std::max<long>(x, 0), y0 = std::max<long>(y, 0);
  const long x1 = std::min<long>(static_cast<long>(x) + static_cast<long>(w), p.w);
  const long y1 = std::min<long>(static_cast<long>(y) + static_cast<long>(h), p.h);
  if (x1 <= x0 || y1 <= y0) return false;
  r = {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)};
  return true;
}

bool crop_of(const std::string& g, const Picture& p, Rect& r) {
  if (g.empty()) {
    r = {0, 0, p.w, p.h};
    return true;
  }
  if (parse_geometry(g, p, r)) return true;
  std::fprintf(stderr, "zumr_frame: the crop %s lies outside the %dx%d picture, or is no geometry\n", g.c_str(),
               p.w, p.h);
  return false;
}

bool parse_colour(std::string c, int rgb[3]) {
  for (char& ch : c) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  struct Named {
    const char* name;
    int r, g, b;
  };
  static const Named named[] = {{"white", 255, 255, 255}, {"black", 0, 0, 0},  {"red", 255, 0, 0},
                                {"green", 0, 128, 0},     {"lime", 0, 255, 0}, {"blue", 0, 0, 255}};
  for (const Named& n : named) {
    if (c == n.name) {
      rgb[0] = n.r;
      rgb[1] = n.g;
      rgb[2] = n.b;
      return true;
    }
  }
  unsigned v;
  int n = 0;
  if (c.size() == 7 && c[0] == '#' && std::sscanf(c.c_str() + 1, "%6x%n", &v, &n) == 1 && n == 6) {
    rgb[0] = v >> 16 & 255;
    rgb[1] = v >> 8 & 255;
    rgb[2] = v & 255;
    return true;
  }
  if (c.size() == 4 && c[0] == '#' && std::sscanf(c.c_str() + 1, "%3x%n", &v, &n) == 1 && n == 3) {
    rgb[0] = (v >> 8 & 15) * 17;
    rgb[1] = (v >> 4 & 15) * 17;
    rgb[2] = (v & 15) * 17;
    return true;
  }
  int r, g, b;
  n = 0;
  if (std::sscanf(c.c_str(), "rgb(%d,%d,%d)%n", &r, &g, &b, &n) == 3 && n == static_cast<int>(c.size()) &&
      r >= 0 && r <= 255 && g >= 0 && g <= 255 && b >= 0 && b <= 255) {
    rgb[0] = r;
    rgb[1] = g;
    rgb[2] = b;
    return true;
  }
  return false;
}

int share(const Picture& p, const std::string& colour, const std::string& fuzz, const std::string& geometry) {
  int c[3];
  if (!parse_colour(colour, c)) return fail("not a colour", colour), 2;
  char* end = nullptr;
  const double pct = std::strtod(fuzz.c_str(), &end);
  if (fuzz.empty() || (*end && std::strcmp(end, "%") != 0) || !(pct >= 0 && pct <= 100)) return fail("not a fuzz", fuzz), 2;
  Rect r;
  if (!crop_of(geometry, p, r)) return 1;
  // ImageMagick (Q16) at -fuzz pct%: a pixel matches when the sum of the
  // squared channel differences, in 16-bit units, is at most three times
  // the square of the fuzz (and never under half a unit).
  const double f = std::max(pct / 100.0 * 65536.0, std::sqrt(0.5));
  const double limit = 3.0 * f * f;
  long hits = 0;
  for (int y = r.y; y < r.y + r.h; ++y) {
    for (int x = r.x; x < r.x + r.w; ++x) {
      const uint8_t* px = p.at(x, y);
      double d = 0;
      for (int k = 0; k < 3; ++k) {
        const double e = (px[k] - c[k]) * 257.0;
        d += e * e;
      }
      if (d <= limit) ++hits;
    }
  }
  std::printf("%.6g\n", static_cast<double>(hits) / (static_cast<double>(r.w) * r.h));
  return 0;
}

int compare(const Picture& a, const Picture& b, const std::string& geometry, int lit_channel) {
  if (a.w != b.w || a.h != b.h) {
    std::fprintf(stderr, "zumr_frame: the pictures differ in size (%dx%d, %dx%d)\n", a.w, a.h, b.w, b.h);
    return 1;
  }
  Rect r;
  if (!crop_of(geometry, a, r)) return 1;
  long n = 0;
  for (int y = r.y; y < r.y + r.h; ++y) {
    for (int x = r.x; x < r.x + r.w; ++x) {
      const uint8_t *pa = a.at(x, y), *pb = b.at(x, y);
      int d[3];
      for (int k = 0; k < 3; ++k) d[k] = pb[k] - pa[k];
      if (lit_channel < 0) {
        if (std::abs(d[0]) > 24 || std::abs(d[1]) > 24 || std::abs(d[2]) > 24) ++n;
      } else {
        bool others = true;
        for (int k = 0; k < 3; ++k) {
          if (k != lit_channel && (d[k] < -12 || d[k] > 12)) others = false;
        }
        if (d[lit_channel] >= 60 && others) ++n;
      }
    }
  }
  std::printf("%ld\n", n);
  return 0;
}

int columns(const Picture& p, const std::string& geometry, const std::string& count) {
  const int n = std::atoi(count.c_str());
  Rect r;
  if (n < 1 || n > kMaxSide) return fail("not a count", count), 2;
  if (!crop_of(geometry, p, r)) return 1;
  // As ImageMagick's -scale: column i averages the crop's pixels over its
  // share of the width, a pixel on its edge weighed by the part inside.
  const double step = static_cast<double>(r.w) / n;
  for (int i = 0; i < n; ++i) {
    const double left = i * step, right = (i + 1) * step;
    double sum[3] = {0, 0, 0}, weight = 0;
    for (int x = static_cast<int>(left); x < r.w && x < right; ++x) {
      const double wx = std::min<double>(x + 1, right) - std::max<double>(x, left);
      if (wx <= 0) continue;
      for (int y = r.y; y < r.y + r.h; ++y) {
        for (int k = 0; k < 3; ++k) sum[k] += wx * p.at(r.x + x, y)[k];
      }
      weight += wx * r.h;
    }
    std::printf("%d %d %d\n", static_cast<int>(sum[0] / weight + 0.5), static_cast<int>(sum[1] / weight + 0.5),
                static_cast<int>(sum[2] / weight + 0.5));
  }
  return 0;
}

// The crop scaled to w x h as ImageMagick's -scale 'WxH!': each pixel the
// average of the area of the crop it covers, a source pixel on its edge
// weighed by the part inside; rounded to 8 bits.
Picture scaled(const Picture& p, const Rect& r, int w, int h) {
  Picture out;
  out.w = w;
  out.h = h;
  out.rgb.resize(static_cast<size_t>(w) * h * 3);
  // The weights of the source columns (rows) in each output column (row).
  struct Span {
    int first;
    std::vector<double> weight;
  };
  auto spans = [](int from, int to) {
    std::vector<Span> v(to);
    const double step = static_cast<double>(from) / to;
    for (int i = 0; i < to; ++i) {
      const double lo = i * step, hi = (i + 1) * step;
      v[i].first = static_cast<int>(lo);
      for (int x = v[i].first; x < from && x < hi; ++x) {
        v[i].weight.push_back(std::min<double>(x + 1, hi) - std::max<double>(x, lo));
      }
    }
    return v;
  };
  const std::vector<Span> cols = spans(r.w, w), rows = spans(r.h, h);
  std::vector<double> line(static_cast<size_t>(r.w) * 3);
  for (int oy = 0; oy < h; ++oy) {
    // The rows of this output row, summed by their weights.
    std::fill(line.begin(), line.end(), 0.0);
    double wy = 0;
    for (size_t k = 0; k < rows[oy].weight.size(); ++k) {
      const double f = rows[oy].weight[k];
      const uint8_t* src = p.at(r.x, r.y + rows[oy].first + static_cast<int>(k));
      for (size_t i = 0; i < line.size(); ++i) line[i] += f * src[i];
      wy += f;
    }
    for (int ox = 0; ox < w; ++ox) {
      double sum[3] = {0, 0, 0}, wx = 0;
      for (size_t k = 0; k < cols[ox].weight.size(); ++k) {
        const double f = cols[ox].weight[k];
        const double* c = &line[(static_cast<size_t>(cols[ox].first) + k) * 3];
        for (int ch = 0; ch < 3; ++ch) sum[ch] += f * c[ch];
        wx += f;
      }
      uint8_t* o = &out.rgb[(static_cast<size_t>(oy) * w + ox) * 3];
      for (int ch = 0; ch < 3; ++ch) {
        o[ch] = static_cast<uint8_t>(std::min(255.0, std::floor(sum[ch] / (wx * wy) + 0.5)));
      }
    }
  }
  return out;
}

int small(const Picture& p, const std::string& out, const std::string& size, const std::string& geometry) {
  int w = 0, h = 0, n = 0;
  if (std::sscanf(size.c_str(), "%dx%d%n", &w, &h, &n) != 2 || n != static_cast<int>(size.size()) || w < 1 ||
      h < 1 || w > kMaxSide || h > kMaxSide) {
    return fail("not a size", size), 2;
  }
  Rect r;
  if (!crop_of(geometry, p, r)) return 1;
  return save(scaled(p, r, w, h), out) ? 0 : 1;
}

int distance(const Picture& a, const Picture& b) {
  if (a.w != b.w || a.h != b.h) {
    std::fprintf(stderr, "zumr_frame: the pictures differ in size (%dx%d, %dx%d)\n", a.w, a.h, b.w, b.h);
    return 1;
  }
  double sum = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) {
    const double d = (static_cast<double>(a.rgb[i]) - b.rgb[i]) / 255.0;
    sum += d * d;
  }
  std::printf("%.6g\n", std::sqrt(sum / static_cast<double>(a.rgb.size())));
  return 0;
}

int usage() {
  std::fputs("usage: zumr_frame shot <window> <out.ppm|-> [question] | spot <window> <x> <y> | copy <picture> <out.ppm> |\n"
             "       share <picture> <colour> <fuzz> [geometry] | small <picture> <out.ppm> <WxH> [geometry] |\n"
             "       distance <picture> <picture> | size <picture> |\n"
             "       changed <before> <after> <geometry> | lit <before> <after> <geometry> <r|g|b> |\n"
             "       pixel <picture> <x> <y> | columns <picture> <geometry> <n>\n",
             stderr);
  return 2;
}

// A picture named on the command line: "-" is the shot just taken.
bool picture(const std::string& name, const Picture* shot, Picture& store, const Picture*& out) {
  if (name == "-" && shot) {
    out = shot;
    return true;
  }
  if (!load(name, store)) return false;
  out = &store;
  return true;
}

int ask(const std::vector<std::string>& a, const Picture* shot) {
  Picture s1, s2;
  const Picture *p1 = nullptr, *p2 = nullptr;
  const std::string& q = a[0];
  if (q == "share" && (a.size() == 4 || a.size() == 5)) {
    if (!picture(a[1], shot, s1, p1)) return 1;
    return share(*p1, a[2], a[3], a.size() == 5 ? a[4] : "");
  }
  if ((q == "changed" && a.size() == 4) || (q == "lit" && a.size() == 5)) {
    int lit = -1;
    if (q == "lit") {
      if (a[4] != "r" && a[4] != "g" && a[4] != "b") return usage();
      lit = a[4] == "r" ? 0 : a[4] == "g" ? 1 : 2;
    }
    if (!picture(a[1], shot, s1, p1) || !picture(a[2], shot, s2, p2)) return 1;
    return compare(*p1, *p2, a[3], lit);
  }
  if (q == "pixel" && a.size() == 4) {
    if (!picture(a[1], shot, s1, p1)) return 1;
    const int x = std::atoi(a[2].c_str()), y = std::atoi(a[3].c_str());
    if (x < 0 || y < 0 || x >= p1->w || y >= p1->h) return fail("the pixel lies outside the picture", a[2] + "," + a[3]);
    const uint8_t* px = p1->at(x, y);
    std::printf("%d %d %d\n", px[0], px[1], px[2]);
    return 0;
  }
  if (q == "small" && (a.size() == 4 || a.size() == 5)) {
    if (!picture(a[1], shot, s1, p1)) return 1;
    return small(*p1, a[2], a[3], a.size() == 5 ? a[4] : "");
  }
  if (q == "distance" && a.size() == 3) {
    if (!picture(a[1], shot, s1, p1) || !picture(a[2], shot, s2, p2)) return 1;
    return distance(*p1, *p2);
  }
  if (q == "size" && a.size() == 2) {
    if (!picture(a[1], shot, s1, p1)) return 1;
    std::printf("%dx%d\n", p1->w, p1->h);
    return 0;
  }
  if (q == "columns" && a.size() == 4) {
    if (!picture(a[1], shot, s1, p1)) return 1;
    return columns(*p1, a[2], a[3]);
  }
  return usage();
}

} // namespace

int run(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.empty()) return usage();
  if (a[0] == "shot") {
    if (a.size() < 3) return usage();
    Picture p;
    if (!grab(a[1], p) || (a[2] != "-" && !save(p, a[2]))) return 1;
    if (a.size() == 3) return 0;
    return ask(std::vector<std::string>(a.begin() + 3, a.end()), &p);
  }
  if (a[0] == "spot") {
    Picture p;
    char *ex = nullptr, *ey = nullptr;
    if (a.size() != 4) return usage();
    const long x = std::strtol(a[2].c_str(), &ex, 10), y = std::strtol(a[3].c_str(), &ey, 10);
    if (a[2].empty() || a[3].empty() || *ex || *ey || x < 0 || y < 0 || x >= kMaxSide || y >= kMaxSide) {
      return usage();
    }
    const Rect at{static_cast<int>(x), static_cast<int>(y), 1, 1};
    if (!grab(a[1], p, &at)) return 1;
    std::printf("%d %d %d\n", p.rgb[0], p.rgb[1], p.rgb[2]);
    return 0;
  }
  if (a[0] == "copy") {
    Picture p;
    if (a.size() != 3) return usage();
    return load(a[1], p) && save(p, a[2]) ? 0 : 1;
  }
  return ask(a, nullptr);
}

int main(int argc, char** argv) {
  const int status = run(argc, argv);
  // Out without the exit handlers: in the sanitized build the leak check at
  // exit costs more than all the tool does, and a test runs it hundreds of
  // times.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}
