// The page logo and the sample studies' pictures, drawn with soft edges and
// then cut to the few colours of a .gph image.
#include <algorithm>
#include <cmath>
#include <functional>

#include "pages/render/gph.h"
#include "platform/fonts.h"
#include "platform/surface.h"
#include "tools/print_assets/print_assets.h"

namespace print_assets {

namespace {

// Colour numbers of the page (0 white, 1 cyan, 2 magenta, 3 blue, 4 yellow,
// 5 green, 6 red, 7 black).
constexpr std::uint8_t kWhite = 0, kBlue = 3, kBlack = 7;

// A picture as coverage per ink: the ink drawn last over a pixel wins where it
// covers half of it or more.
class Sketch {
 public:
  Sketch(int width, int height) : width_(width), height_(height), ink_(static_cast<std::size_t>(width * height), 0) {}
  int width() const { return width_; }
  int height() const { return height_; }

  // A stroke of the given width along a polyline.
  void stroke(const std::vector<std::pair<double, double>>& points, double width, std::uint8_t ink) {
    for (std::size_t i = 1; i < points.size(); ++i) segment(points[i - 1], points[i], width, ink);
  }
  // Fills where inside(x, y) holds for the pixel's centre.
  void fill(const std::function<bool(double, double)>& inside, std::uint8_t ink) {
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x)
        if (inside(x + 0.5, y + 0.5)) ink_[static_cast<std::size_t>(y * width_ + x)] = ink;
  }
  // Text in a face, its cell's top left at (x, y), centred on x when asked.
  void text(const char* face, int height, int x, int y, const char* s, std::uint8_t ink, bool centre) {
    host::FontDesc d;
    d.face = face;
    d.height = height;
    d.weight = 700;
    auto f = host::Font::create(d);
    if (!f) return;
    host::Surface s_(width_, height_, host::rgb(0, 0, 0));
    if (centre) x -= f->text_width(s) / 2;
    f->draw(s_, x, y, s, host::rgb(255, 255, 255));
    for (int py = 0; py < height_; ++py)
      for (int px = 0; px < width_; ++px)
        if (host::red_of(s_.pixel(px, py)) >= 128) ink_[static_cast<std::size_t>(py * width_ + px)] = ink;
  }
  const std::vector<std::uint8_t>& values() const { return ink_; }

 private:
  void segment(std::pair<double, double> a, std::pair<double, double> b, double width, std::uint8_t ink) {
    const int x0 = static_cast<int>(std::floor(std::min(a.first, b.first) - width));
    const int x1 = static_cast<int>(std::ceil(std::max(a.first, b.first) + width));
    const int y0 = static_cast<int>(std::floor(std::min(a.second, b.second) - width));
    const int y1 = static_cast<int>(std::ceil(std::max(a.second, b.second) + width));
    const double dx = b.first - a.first, dy = b.second - a.second, len2 = dx * dx + dy * dy;
    for (int y = std::max(y0, 0); y <= std::min(y1, height_ - 1); ++y)
      for (int x = std::max(x0, 0); x <= std::min(x1, width_ - 1); ++x) {
        const double px = x + 0.5, py = y + 0.5;
        const double t = len2 > 0 ? std::clamp(((px - a.first) * dx + (py - a.second) * dy) / len2, 0.0, 1.0) : 0;
        const double ex = a.first + t * dx - px, ey = a.second + t * dy - py;
        if (ex * ex + ey * ey <= width * width / 4) ink_[static_cast<std::size_t>(y * width_ + x)] = ink;
      }
  }
  int width_, height_;
  std::vector<std::uint8_t> ink_;
};

// One heartbeat of a peripheral arterial pulse: a sharp upstroke, the dicrotic
// notch, the run-off.
double pulse(double phase) {
  phase -= std::floor(phase);
  const double up = std::exp(-std::pow((phase - 0.2) / 0.07, 2));
  const double notch = 0.38 * std::exp(-std::pow((phase - 0.45) / 0.08, 2));
  const double decay = phase > 0.2 ? 0.22 * std::exp(-(phase - 0.2) * 3.0) : 0.0;
  return up + notch + decay;
}

// The leg outline as left and right edges against depth, in the picture's rows:
// hip, knee, calf, ankle and foot of one leg centred on x.
std::vector<std::pair<double, double>> leg_edge(double centre, int side, double foot_side) {
  // (row, half width) along the leg.
  const std::pair<double, double> profile[] = {
      {90, 82},  {300, 70},  {560, 54},  {700, 44},  {760, 46},  {860, 56},
      {960, 56}, {1100, 40}, {1230, 26}, {1290, 27}, {1320, 30},
  };
  std::vector<std::pair<double, double>> edge;
  for (const auto& [row, half] : profile) edge.emplace_back(centre + side * half, row);
  // The foot, seen from the front: it widens toward the toes on the outer side.
  const double outer = side == static_cast<int>(foot_side) ? 1.6 : 1.1;
  edge.emplace_back(centre + side * 34 * outer, 1360);
  edge.emplace_back(centre + side * 30 * outer, 1388);
  edge.emplace_back(centre, 1394);
  return edge;
}

}  // namespace

NamedFile page_logo() {
  // The instrument's mark: a pulse over its name.
  constexpr int kWidth = 300, kHeight = 160;
  Sketch s(kWidth, kHeight);
  std::vector<std::pair<double, double>> trace;
  for (int x = 14; x <= 286; ++x) trace.emplace_back(x, 72 - 44 * pulse((x - 14) * 2.0 / 272.0 + 0.55));
  s.stroke(trace, 6, 1);
  s.stroke({{14, 78}, {286, 78}}, 2, 1);
  s.text("Arial Bold", 52, kWidth / 2, 84, "CORVANTA", 3, true);
  s.text("Arial Bold", 26, kWidth / 2, 132, "Q7 VASCULAR", 3, true);
  GphImage image;
  image.width = kWidth;
  image.height = kHeight;
  image.mode = kGphFourColour;
  image.colour_a = kBlue;
  image.colour_b = kBlack;
  image.values = s.values();
  return {"hdrlogo.gph", encode_gph(image)};
}

std::vector<NamedFile> study_pictures() {
  // legs.gph: both legs from the front, the patient's right on the left, with
  // the four cuffs of the segmental pressures at the rows their values are
  // printed on (thigh high and low, calf, ankle: page rows 700, 1000, 1300 and
  // 1600 with the picture at row 380).
  constexpr int kWidth = 400, kHeight = 1400;
  Sketch s(kWidth, kHeight);
  const double right = 110, left = 290;
  for (const auto& [centre, foot] : {std::pair {right, -1.0}, std::pair {left, 1.0}}) {
    const auto outer = leg_edge(centre, centre < 200 ? -1 : 1, foot);
    const auto inner = leg_edge(centre, centre < 200 ? 1 : -1, foot);
    for (const double row : {320.0, 620.0, 920.0, 1220.0}) {
      // A cuff band 44 rows high, a little wider than the leg.
      s.fill(
          [&, row = row](double x, double y) {
            if (y < row - 22 || y > row + 22) return false;
            auto at = [&](const std::vector<std::pair<double, double>>& e) {
              for (std::size_t i = 1; i < e.size(); ++i)
                if (y >= e[i - 1].second && y <= e[i].second) {
                  const double t = (y - e[i - 1].second) / (e[i].second - e[i - 1].second);
                  return e[i - 1].first + t * (e[i].first - e[i - 1].first);
                }
              return e.back().first;
            };
            const double a = at(outer), b = at(inner);
            return x >= std::min(a, b) - 8 && x <= std::max(a, b) + 8;
          },
          kBlue);
    }
    s.stroke(outer, 5, kBlack);
    s.stroke(inner, 5, kBlack);
  }
  // The hips join the legs at the top.
  s.stroke({{right - 82, 90}, {right - 70, 30}, {right - 40, 6}}, 5, kBlack);
  s.stroke({{left + 82, 90}, {left + 70, 30}, {left + 40, 6}}, 5, kBlack);
  s.stroke({{right + 82, 90}, {200, 60}, {left - 82, 90}}, 5, kBlack);
  GphImage image;
  image.width = kWidth;
  image.height = kHeight;
  image.mode = kGphPlain;
  image.values = s.values();
  for (std::uint8_t& v : image.values)
    if (v != kBlue && v != kBlack) v = kWhite;
  return {{"legs.gph", encode_gph(image)}};
}

}  // namespace print_assets
