/*
 * Draws the interface's pictures as shapes on an ImGui draw list, unless a PNG with the same id
 * exists. draw_sprite() is the way in: it asks texture_for() for a texture first, and otherwise
 * breaks the lower-case id into words and picks one of the draw_ functions, with parse_sprite()
 * supplying a family name and a number. Those functions fit their shapes to the box from a to b
 * and blend colours through mul() and shade(). Textures stay in one map until release_textures();
 * loading and releasing them both need the OpenGL context to be current.
 */
#include "art.hpp"

#include <epoxy/gl.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <vector>

#include "velkarn/engine/assets.hpp"

namespace velkarn::frontend::art {
namespace {

constexpr float kPi = 3.14159265358979f;

ImU32 rgb(int r, int g, int b, int a = 255) {
    return IM_COL32(r, g, b, a);
}

// Multiplies two colours channel by channel, alpha included, with 255 standing for one: 200 under
// a tint of 128 gives 200 * 128 / 255 = 100. White would change nothing, so it returns early.
ImU32 mul(ImU32 c, ImU32 tint) {
    if (tint == IM_COL32_WHITE) return c;
    auto ch = [](ImU32 v, int s) { return static_cast<int>((v >> s) & 0xFF); };
    return IM_COL32(ch(c, 0) * ch(tint, 0) / 255, ch(c, 8) * ch(tint, 8) / 255,
                    ch(c, 16) * ch(tint, 16) / 255, ch(c, 24) * ch(tint, 24) / 255);
}

// Scales red, green and blue and leaves alpha alone. A factor above 1 lightens, and the clamp
// keeps a channel from running into its neighbour: 200 * 1.4 would be 280 and becomes 255.
ImU32 shade(ImU32 c, float k) {
    auto ch = [&](int s) {
        return std::clamp(static_cast<int>(static_cast<float>((c >> s) & 0xFF) * k), 0, 255);
    };
    return IM_COL32(ch(0), ch(8), ch(16), static_cast<int>((c >> 24) & 0xFF));
}

// A flag palette of strong, distinct colours.
const ImU32 kFlagColors[] = {rgb(206, 17, 38),  rgb(255, 255, 255), rgb(0, 56, 147),  rgb(0, 146, 70),
                             rgb(252, 209, 22), rgb(0, 0, 0),       rgb(255, 130, 0), rgb(0, 154, 222),
                             rgb(122, 30, 72),  rgb(0, 98, 51)};
// Has to match the number of entries in kFlagColors, since flag_col() wraps its index by it.
constexpr int kFlagColorCount = 10;

ImU32 flag_col(int i) {
    // The remainder of a negative number is negative in C++, so ten is added and the remainder
    // taken again: -3 becomes 7.
    return kFlagColors[((i % kFlagColorCount) + kFlagColorCount) % kFlagColorCount];
}

// Ten points, 36 degrees apart, alternate between the full radius and 0.42 of it. The default
// rotation of -90 degrees puts the first tip straight up, because y grows downwards on the screen.
void star(ImDrawList* dl, ImVec2 c, float r, ImU32 col, float rot = -kPi / 2) {
    ImVec2 pts[10];
    for (int i = 0; i < 10; ++i) {
        const float rr = i % 2 ? r * 0.42f : r;
        const float a = rot + static_cast<float>(i) * kPi / 5;
        pts[i] = ImVec2(c.x + std::cos(a) * rr, c.y + std::sin(a) * rr);
    }
    // Concave: draw as five triangles plus the centre.
    for (int i = 0; i < 10; i += 2) dl->AddTriangleFilled(pts[(i + 9) % 10], pts[i], pts[i + 1], col);
    // The odd points are the inner corners. Their pentagon fills the middle that the five tip
    // triangles leave open.
    ImVec2 inner[5];
    for (int i = 0; i < 5; ++i) inner[i] = pts[i * 2 + 1];
    dl->AddConvexPolyFilled(inner, 5, col);
}

// 39+ distinct flags from the index: a layout, colours, and an emblem.
void draw_flag(ImDrawList* dl, int idx, ImVec2 a, ImVec2 b, ImU32 tint) {
    const float w = b.x - a.x, h = b.y - a.y;
    const int layout = idx % 7;
    // The three colour numbers advance at different rates, so flags that share a layout still
    // differ. For index 8 the layout is 1 and the numbers are 25, 26 and 28, which wrap to palette
    // entries 5, 6 and 8.
    const int c0 = idx * 3 + idx / 7, c1 = c0 + 1 + idx / 10, c2 = c0 + 2 + idx / 5;
    ImU32 A = mul(flag_col(c0), tint), B = mul(flag_col(c1), tint), C = mul(flag_col(c2), tint);
    // The numbers can wrap onto the same palette entry, which would make bands merge. For index 40
    // they are 125, 130 and 135, so the third equals the first at entry 5 and moves on by three to
    // entry 8.
    if (A == B) B = mul(flag_col(c1 + 1), tint);
    if (C == A || C == B) C = mul(flag_col(c2 + 3), tint);
    dl->PushClipRect(a, b, true);  // the diagonal's thick line would poke out of the corners
    switch (layout) {
        case 0:  // three horizontal bands
            dl->AddRectFilled(a, ImVec2(b.x, a.y + h / 3), A);
            dl->AddRectFilled(ImVec2(a.x, a.y + h / 3), ImVec2(b.x, a.y + 2 * h / 3), B);
            dl->AddRectFilled(ImVec2(a.x, a.y + 2 * h / 3), b, C);
            break;
        case 1:  // three vertical bands
            dl->AddRectFilled(a, ImVec2(a.x + w / 3, b.y), A);
            dl->AddRectFilled(ImVec2(a.x + w / 3, a.y), ImVec2(a.x + 2 * w / 3, b.y), B);
            dl->AddRectFilled(ImVec2(a.x + 2 * w / 3, a.y), b, C);
            break;
        case 2:  // a cross shifted to the hoist
            dl->AddRectFilled(a, b, A);
            dl->AddRectFilled(ImVec2(a.x + w * 0.28f, a.y), ImVec2(a.x + w * 0.42f, b.y), B);
            dl->AddRectFilled(ImVec2(a.x, a.y + h * 0.42f), ImVec2(b.x, a.y + h * 0.58f), B);
            break;
        case 3:  // two bands and a disc
            dl->AddRectFilled(a, ImVec2(b.x, a.y + h / 2), A);
            dl->AddRectFilled(ImVec2(a.x, a.y + h / 2), b, B);
            dl->AddCircleFilled(ImVec2(a.x + w / 2, a.y + h / 2), h * 0.26f, C, 32);
            break;
        case 4:  // a triangle at the hoist
            dl->AddRectFilled(a, ImVec2(b.x, a.y + h / 2), A);
            dl->AddRectFilled(ImVec2(a.x, a.y + h / 2), b, B);
            dl->AddTriangleFilled(a, ImVec2(a.x + w * 0.45f, a.y + h / 2), ImVec2(a.x, b.y), C);
            break;
        case 5:  // a diagonal
            dl->AddTriangleFilled(a, ImVec2(b.x, a.y), ImVec2(a.x, b.y), A);
            dl->AddTriangleFilled(ImVec2(b.x, a.y), b, ImVec2(a.x, b.y), B);
            dl->AddLine(ImVec2(a.x, b.y), ImVec2(b.x, a.y), C, h * 0.16f);
            break;
        default:  // a field with a star in the canton
            dl->AddRectFilled(a, b, A);
            dl->AddRectFilled(a, ImVec2(a.x + w * 0.42f, a.y + h * 0.5f), B);
            star(dl, ImVec2(a.x + w * 0.21f, a.y + h * 0.25f), h * 0.17f, C);
            break;
    }
    // From the third round of layouts on, a white star in the middle sets the flag apart from
    // earlier ones. Layout 3 already has a disc there, and layout 6 has a star of its own.
    if (idx >= 14 && layout != 3 && layout != 6)
        star(dl, ImVec2(a.x + w / 2, a.y + h / 2), h * 0.16f, mul(rgb(255, 255, 255), tint));
    // A faint dark outline keeps a white band from melting into a light background; it stays at
    // least one pixel wide on tiny flags.
    dl->AddRect(a, b, IM_COL32(0, 0, 0, 90), 0, 0, std::max(1.f, h * 0.03f));
    dl->PopClipRect();
}

// Builds a face from one number by dividing it differently for each feature. Index 7 gives
// background 1, skin 1, hair colour 3 and hair style 2. The whole set repeats after 60, so index
// 60 looks like index 0.
void draw_portrait(ImDrawList* dl, int idx, ImVec2 a, ImVec2 b, ImU32 tint) {
    const float w = b.x - a.x, h = b.y - a.y, s = std::min(w, h);
    const ImVec2 c(a.x + w / 2, a.y + h / 2);
    const ImU32 bgs[] = {rgb(64, 110, 190), rgb(150, 70, 160), rgb(40, 140, 120),
                         rgb(190, 100, 50), rgb(90, 90, 120),  rgb(170, 60, 70)};
    const ImU32 skins[] = {rgb(255, 220, 185), rgb(234, 192, 150), rgb(198, 145, 100), rgb(141, 94, 60),
                           rgb(96, 62, 40)};
    const ImU32 hairs[] = {rgb(30, 25, 20),  rgb(110, 70, 40), rgb(220, 190, 120),
                           rgb(160, 60, 30), rgb(60, 60, 70),  rgb(240, 240, 240)};
    const int i = std::abs(idx);
    // The circle for the shoulders has its centre below the box, so without this clip it would
    // spill out underneath.
    dl->PushClipRect(a, b, true);
    dl->AddRectFilled(a, b, mul(bgs[i % 6], tint), s * 0.12f);
    dl->AddRectFilledMultiColor(ImVec2(a.x, a.y + h * 0.55f), b, IM_COL32(0, 0, 0, 0), IM_COL32(0, 0, 0, 0),
                                IM_COL32(0, 0, 0, 70), IM_COL32(0, 0, 0, 70));
    const ImU32 skin = mul(skins[(i / 6) % 5], tint), hair = mul(hairs[(i / 2) % 6], tint);
    // Taking the shirt three places further along the background list means it never has the same
    // base colour as the background behind it.
    const ImU32 shirt = mul(shade(bgs[(i + 3) % 6], 0.7f), tint);
    // Shoulders, neck, head, hair, eyes.
    dl->AddCircleFilled(ImVec2(c.x, b.y + s * 0.18f), s * 0.42f, shirt, 40);
    dl->AddRectFilled(ImVec2(c.x - s * 0.07f, c.y + s * 0.05f), ImVec2(c.x + s * 0.07f, c.y + s * 0.26f),
                      shade(skin, 0.85f));
    dl->AddCircleFilled(ImVec2(c.x, c.y - s * 0.06f), s * 0.22f, skin, 40);
    // Style is 0 to 3, so exactly one of the arcs below is added to the path. Angles from pi to 2
    // pi run over the top of the head, and a wider range brings the hair further down the sides.
    const int style = (i / 3) % 4;
    if (style == 0) dl->PathArcTo(ImVec2(c.x, c.y - s * 0.08f), s * 0.235f, kPi, 2 * kPi, 20);
    if (style == 1) dl->PathArcTo(ImVec2(c.x, c.y - s * 0.1f), s * 0.24f, kPi * 0.9f, kPi * 2.1f, 20);
    if (style == 2) dl->PathArcTo(ImVec2(c.x, c.y - s * 0.05f), s * 0.25f, kPi * 0.8f, kPi * 2.2f, 20);
    if (style == 3) dl->PathArcTo(ImVec2(c.x, c.y - s * 0.12f), s * 0.2f, kPi * 1.1f, kPi * 1.9f, 20);
    // Closes and fills whichever arc was added, and empties the path so that the mouth below
    // starts afresh.
    dl->PathFillConvex(hair);
    // Eyes and mouth come after the hair, so a low hair style cannot cover them.
    const float ey = c.y - s * 0.05f;
    dl->AddCircleFilled(ImVec2(c.x - s * 0.08f, ey), s * 0.025f, rgb(35, 30, 30), 12);
    dl->AddCircleFilled(ImVec2(c.x + s * 0.08f, ey), s * 0.025f, rgb(35, 30, 30), 12);
    // With y growing downwards, 0.2 pi to 0.8 pi is the lower part of the circle, which makes the
    // mouth a smile.
    dl->PathArcTo(ImVec2(c.x, c.y + s * 0.02f), s * 0.07f, kPi * 0.2f, kPi * 0.8f, 10);
    dl->PathStroke(rgb(150, 60, 60), 0, std::max(1.f, s * 0.02f));
    dl->PopClipRect();
}

// Leaves five points on the draw list's current path and draws nothing itself. The caller must
// fill the path straight away, or the points would join up with the next shape.
void shield_path(ImDrawList* dl, ImVec2 c, float r) {
    dl->PathLineTo(ImVec2(c.x - r * 0.8f, c.y - r * 0.85f));
    dl->PathLineTo(ImVec2(c.x + r * 0.8f, c.y - r * 0.85f));
    dl->PathLineTo(ImVec2(c.x + r * 0.8f, c.y + r * 0.1f));
    dl->PathLineTo(ImVec2(c.x, c.y + r));
    dl->PathLineTo(ImVec2(c.x - r * 0.8f, c.y + r * 0.1f));
}

void draw_league(ImDrawList* dl, int league, ImVec2 a, ImVec2 b, ImU32 tint) {
    const float s = std::min(b.x - a.x, b.y - a.y);
    const ImVec2 c((a.x + b.x) / 2, (a.y + b.y) / 2);
    const ImU32 col = mul(league_color(league), tint);
    // The larger dark shield goes first, and the smaller one on top of it leaves a rim of 0.08 of
    // the box size.
    shield_path(dl, c, s * 0.48f);
    dl->PathFillConvex(shade(col, 0.55f));
    shield_path(dl, c, s * 0.4f);
    dl->PathFillConvex(col);
    // One chevron per league step.
    const int n = std::clamp(league, 1, 6);
    for (int i = 0; i < std::min(n, 3); ++i) {
        const float y = c.y - s * 0.18f + static_cast<float>(i) * s * 0.14f;
        const ImVec2 p[3] = {ImVec2(c.x - s * 0.2f, y), ImVec2(c.x, y + s * 0.1f), ImVec2(c.x + s * 0.2f, y)};
        dl->AddPolyline(p, 3, shade(col, 0.45f), 0, s * 0.05f);
    }
    // The chevrons stop at three, so the higher leagues show a growing star instead: its radius is
    // 0.10 of the box size for league 4, 0.16 for league 5 and 0.22 for league 6.
    if (n > 3)
        star(dl, ImVec2(c.x, c.y - s * 0.33f), s * 0.12f * static_cast<float>(n - 3) / 2.f + s * 0.04f,
             IM_COL32(255, 255, 255, 230));
}

void draw_medal(ImDrawList* dl, int league, ImVec2 a, ImVec2 b, ImU32 tint) {
    const float s = std::min(b.x - a.x, b.y - a.y);
    // The disc sits a little below the middle to leave room for the ribbons above it.
    const ImVec2 c((a.x + b.x) / 2, (a.y + b.y) / 2 + s * 0.12f);
    const ImU32 col = mul(league_color(league), tint);
    dl->AddQuadFilled(ImVec2(c.x - s * 0.3f, a.y), ImVec2(c.x - s * 0.1f, a.y), ImVec2(c.x + s * 0.05f, c.y),
                      ImVec2(c.x - s * 0.12f, c.y), rgb(200, 40, 60));
    dl->AddQuadFilled(ImVec2(c.x + s * 0.1f, a.y), ImVec2(c.x + s * 0.3f, a.y), ImVec2(c.x + s * 0.12f, c.y),
                      ImVec2(c.x - s * 0.05f, c.y), rgb(40, 80, 200));
    // Drawn after the ribbons, so the disc hides their lower ends.
    dl->AddCircleFilled(c, s * 0.33f, shade(col, 0.6f), 40);
    dl->AddCircleFilled(c, s * 0.27f, col, 40);
    star(dl, c, s * 0.15f, shade(col, 0.55f));
}

void draw_frame(ImDrawList* dl, int league, ImVec2 a, ImVec2 b, ImU32 tint) {
    const float s = std::min(b.x - a.x, b.y - a.y);
    const ImU32 col = mul(league_color(league), tint);
    // Only outlines are drawn, so whatever lies under the frame stays visible. The wide dark
    // stroke comes first and shows as an edge beside the narrower coloured one.
    dl->AddRect(a, b, shade(col, 0.5f), s * 0.12f, 0, s * 0.09f);
    dl->AddRect(ImVec2(a.x + s * 0.02f, a.y + s * 0.02f), ImVec2(b.x - s * 0.02f, b.y - s * 0.02f), col,
                s * 0.11f, 0, s * 0.05f);
}

void draw_role(ImDrawList* dl, int role, ImVec2 a, ImVec2 b, ImU32 tint) {
    const float s = std::min(b.x - a.x, b.y - a.y);
    const ImVec2 c((a.x + b.x) / 2, (a.y + b.y) / 2);
    const ImU32 cols[] = {rgb(230, 90, 70), rgb(90, 180, 80), rgb(90, 140, 240), rgb(240, 200, 80),
                          rgb(200, 110, 230)};
    // The clamp protects the colour table from a role outside 1 to 5. Such a role falls to the
    // default symbol below: role 7 gets the fifth colour and the target.
    const ImU32 col = mul(cols[(std::clamp(role, 1, 5) - 1)], tint);
    dl->AddCircleFilled(c, s * 0.48f, shade(col, 0.35f), 40);
    dl->AddCircle(c, s * 0.46f, col, 40, s * 0.04f);
    const ImU32 fg = mul(rgb(250, 250, 250), tint);
    const float r = s * 0.28f;
    switch (role) {
        case 1:  // Top: a sword
            dl->AddLine(ImVec2(c.x - r, c.y + r), ImVec2(c.x + r, c.y - r), fg, s * 0.08f);
            dl->AddLine(ImVec2(c.x - r * 0.9f, c.y + r * 0.1f), ImVec2(c.x - r * 0.1f, c.y + r * 0.9f), fg,
                        s * 0.07f);
            break;
        case 2:  // Jungle: claw marks
            // The three strokes share one slant and are set 0.55 of the radius apart, around the
            // middle one.
            for (int i = -1; i <= 1; ++i)
                dl->AddLine(ImVec2(c.x + static_cast<float>(i) * r * 0.55f - r * 0.3f, c.y - r),
                            ImVec2(c.x + static_cast<float>(i) * r * 0.55f + r * 0.3f, c.y + r), fg,
                            s * 0.07f);
            break;
        case 3:  // Mid: a star
            star(dl, c, r * 1.15f, fg);
            break;
        case 4:  // Support: a cross
            dl->AddRectFilled(ImVec2(c.x - r * 0.3f, c.y - r), ImVec2(c.x + r * 0.3f, c.y + r), fg,
                              s * 0.03f);
            dl->AddRectFilled(ImVec2(c.x - r, c.y - r * 0.3f), ImVec2(c.x + r, c.y + r * 0.3f), fg,
                              s * 0.03f);
            break;
        default:  // ADC: a target
            dl->AddCircle(c, r, fg, 32, s * 0.06f);
            dl->AddCircleFilled(c, r * 0.35f, fg, 20);
            dl->AddLine(ImVec2(c.x - r * 1.3f, c.y), ImVec2(c.x + r * 1.3f, c.y), fg, s * 0.04f);
            dl->AddLine(ImVec2(c.x, c.y - r * 1.3f), ImVec2(c.x, c.y + r * 1.3f), fg, s * 0.04f);
            break;
    }
}

void draw_hero(ImDrawList* dl, int idx, ImVec2 a, ImVec2 b, ImU32 tint) {
    const float s = std::min(b.x - a.x, b.y - a.y);
    const ImVec2 c((a.x + b.x) / 2, (a.y + b.y) / 2);
    const int i = std::abs(idx);
    // Steps of 0.137 round the colour wheel keep neighbouring heroes clearly different: hero 1 has
    // hue 0.137, hero 2 has 0.274, and hero 8 wraps from 1.096 to 0.096.
    const float hue = std::fmod(static_cast<float>(i) * 0.137f, 1.f);
    float r, g, bl;
    ImGui::ColorConvertHSVtoRGB(hue, 0.6f, 0.85f, r, g, bl);
    const ImU32 col = mul(ImGui::ColorConvertFloat4ToU32(ImVec4(r, g, bl, 1)), tint);
    dl->AddRectFilled(a, b, shade(col, 0.35f), s * 0.14f);
    dl->AddRectFilledMultiColor(a, ImVec2(b.x, (a.y + b.y) / 2), IM_COL32(255, 255, 255, 40),
                                IM_COL32(255, 255, 255, 40), IM_COL32(255, 255, 255, 0),
                                IM_COL32(255, 255, 255, 0));
    // A hero mask: n-gon head and eyes, different for each hero.
    const int sides = 3 + i % 5;
    // The number of sides runs from 3 to 7, and a triangle is replaced by a hexagon. Heroes 0 and
    // 3 therefore share a shape and differ by colour.
    dl->AddNgonFilled(c, s * 0.33f, col, sides == 3 ? 6 : sides);
    dl->AddNgon(c, s * 0.33f, shade(col, 1.4f), sides == 3 ? 6 : sides, s * 0.03f);
    const float ey = c.y - s * 0.04f;
    dl->AddTriangleFilled(ImVec2(c.x - s * 0.17f, ey - s * 0.04f), ImVec2(c.x - s * 0.04f, ey),
                          ImVec2(c.x - s * 0.15f, ey + s * 0.04f), rgb(255, 255, 255));
    dl->AddTriangleFilled(ImVec2(c.x + s * 0.17f, ey - s * 0.04f), ImVec2(c.x + s * 0.15f, ey + s * 0.04f),
                          ImVec2(c.x + s * 0.04f, ey), rgb(255, 255, 255));
    dl->AddRect(a, b, shade(col, 1.3f), s * 0.14f, 0, s * 0.03f);
}

// Finds the picture by name, several names sharing one, and reports through `known` whether there
// was a match. An unknown name draws nothing.
void draw_icon(ImDrawList* dl, const std::string& f, ImVec2 a, ImVec2 b, ImU32 tint, float time,
               bool& known) {
    known = true;
    const float s = std::min(b.x - a.x, b.y - a.y);
    const ImVec2 c((a.x + b.x) / 2, (a.y + b.y) / 2);
    const float r = s * 0.45f;
    if (f == "gold" || f == "coin" || f == "coins") {
        // The darker disc, set slightly lower, shows as the thickness of the coin beneath the
        // bright face.
        dl->AddCircleFilled(ImVec2(c.x, c.y + s * 0.03f), r, mul(rgb(176, 120, 20), tint), 40);
        dl->AddCircleFilled(c, r, mul(rgb(250, 196, 50), tint), 40);
        dl->AddCircle(c, r * 0.72f, mul(rgb(200, 140, 20), tint), 40, s * 0.06f);
        star(dl, c, r * 0.4f, mul(rgb(255, 235, 150), tint));
    } else if (f == "gems" || f == "gem" || f == "diamond") {
        const ImVec2 p[5] = {ImVec2(c.x - r * 0.6f, c.y - r * 0.6f), ImVec2(c.x + r * 0.6f, c.y - r * 0.6f),
                             ImVec2(c.x + r, c.y - r * 0.15f), ImVec2(c.x, c.y + r),
                             ImVec2(c.x - r, c.y - r * 0.15f)};
        dl->AddConvexPolyFilled(p, 5, mul(rgb(60, 200, 240), tint));
        // Repaints the lower part darker and the top facet lighter over the full outline, which
        // gives the flat shape its cut look.
        dl->AddTriangleFilled(p[4], p[2], p[3], mul(rgb(30, 140, 210), tint));
        dl->AddTriangleFilled(p[0], p[1], ImVec2(c.x, c.y - r * 0.15f), mul(rgb(170, 240, 255), tint));
    } else if (f == "energy" || f == "bolt") {
        // A bolt is concave, and the fill call handles convex shapes. It is therefore built from
        // two slanted pieces, one reaching up and one reaching down, with a rectangle joining them
        // in the middle.
        const ImVec2 p1[4] = {ImVec2(c.x + r * 0.25f, c.y - r), ImVec2(c.x - r * 0.55f, c.y + r * 0.15f),
                              ImVec2(c.x - r * 0.05f, c.y + r * 0.15f), ImVec2(c.x + r * 0.1f, c.y - r)};
        const ImVec2 p2[4] = {ImVec2(c.x - r * 0.1f, c.y + r), ImVec2(c.x + r * 0.55f, c.y - r * 0.15f),
                              ImVec2(c.x + r * 0.05f, c.y - r * 0.15f), ImVec2(c.x - r * 0.15f, c.y + r)};
        dl->AddCircleFilled(c, r, mul(rgb(40, 120, 70), tint), 40);
        dl->AddConvexPolyFilled(p1, 4, mul(rgb(170, 255, 90), tint));
        dl->AddConvexPolyFilled(p2, 4, mul(rgb(170, 255, 90), tint));
        dl->AddRectFilled(ImVec2(c.x - r * 0.3f, c.y - r * 0.15f), ImVec2(c.x + r * 0.3f, c.y + r * 0.15f),
                          mul(rgb(170, 255, 90), tint));
    } else if (f == "fans" || f == "fan" || f == "heart") {
        const ImU32 col = mul(rgb(245, 80, 120), tint);
        dl->AddCircleFilled(ImVec2(c.x - r * 0.45f, c.y - r * 0.25f), r * 0.5f, col, 30);
        dl->AddCircleFilled(ImVec2(c.x + r * 0.45f, c.y - r * 0.25f), r * 0.5f, col, 30);
        // The triangle's upper corners reach out nearly as far as the two circles, so the three
        // shapes run together as one heart.
        dl->AddTriangleFilled(ImVec2(c.x - r * 0.93f, c.y - r * 0.1f),
                              ImVec2(c.x + r * 0.93f, c.y - r * 0.1f), ImVec2(c.x, c.y + r * 0.85f), col);
    } else if (f == "trophy" || f == "cup") {
        const ImU32 col = mul(rgb(250, 200, 60), tint);
        dl->AddRectFilled(ImVec2(c.x - r * 0.6f, c.y - r * 0.85f), ImVec2(c.x + r * 0.6f, c.y - r * 0.1f),
                          col, r * 0.1f);
        dl->AddCircleFilled(ImVec2(c.x, c.y - r * 0.15f), r * 0.6f, col, 30);
        dl->AddCircle(ImVec2(c.x - r * 0.65f, c.y - r * 0.45f), r * 0.28f, col, 20, s * 0.05f);
        dl->AddCircle(ImVec2(c.x + r * 0.65f, c.y - r * 0.45f), r * 0.28f, col, 20, s * 0.05f);
        dl->AddRectFilled(ImVec2(c.x - r * 0.12f, c.y + r * 0.3f), ImVec2(c.x + r * 0.12f, c.y + r * 0.7f),
                          col);
        dl->AddRectFilled(ImVec2(c.x - r * 0.5f, c.y + r * 0.7f), ImVec2(c.x + r * 0.5f, c.y + r),
                          shade(col, 0.75f), r * 0.08f);
    } else if (f == "star") {
        star(dl, c, r, mul(rgb(255, 210, 70), tint));
    } else if (f == "lock") {
        const ImU32 col = mul(rgb(200, 205, 215), tint);
        // A full ring is enough for the shackle, because the body drawn next covers its lower
        // half.
        dl->AddCircle(ImVec2(c.x, c.y - r * 0.25f), r * 0.45f, col, 24, s * 0.09f);
        dl->AddRectFilled(ImVec2(c.x - r * 0.7f, c.y - r * 0.2f), ImVec2(c.x + r * 0.7f, c.y + r * 0.9f), col,
                          r * 0.15f);
    } else if (f == "check" || f == "tick") {
        const ImVec2 p[3] = {ImVec2(c.x - r * 0.7f, c.y), ImVec2(c.x - r * 0.2f, c.y + r * 0.55f),
                             ImVec2(c.x + r * 0.75f, c.y - r * 0.6f)};
        dl->AddCircleFilled(c, r, mul(rgb(60, 190, 110), tint), 32);
        dl->AddPolyline(p, 3, IM_COL32_WHITE, 0, s * 0.1f);
    } else if (f == "cross" || f == "close" || f == "x") {
        dl->AddCircleFilled(c, r, mul(rgb(220, 70, 70), tint), 32);
        dl->AddLine(ImVec2(c.x - r * 0.45f, c.y - r * 0.45f), ImVec2(c.x + r * 0.45f, c.y + r * 0.45f),
                    IM_COL32_WHITE, s * 0.1f);
        dl->AddLine(ImVec2(c.x + r * 0.45f, c.y - r * 0.45f), ImVec2(c.x - r * 0.45f, c.y + r * 0.45f),
                    IM_COL32_WHITE, s * 0.1f);
    } else if (f == "pointer" || f == "hand" || f == "arrow" || f == "pointer_up" || f == "arrow_up") {
        // A bouncing arrow pointing down (or up, from below) at what to press.
        const float dir = f == "pointer_up" || f == "arrow_up" ? -1.f : 1.f;
        // The arrow swings by 0.08 of the box size, and at six radians a second one bounce takes a
        // little over a second.
        const float bob = std::sin(time * 6.f) * s * 0.08f;
        const ImU32 col = mul(rgb(255, 220, 60), tint);
        // Measured from the height of the box and not its shorter side, so in a tall box the arrow
        // stretches to fill it.
        const float half = (b.y - a.y) / 2 - s * 0.05f;
        const ImVec2 tip(c.x, c.y + dir * half + bob);
        const ImVec2 l(c.x - r * 0.8f, c.y + bob), rr(c.x + r * 0.8f, c.y + bob);
        // The last two corners swap with the direction so that they stay in clockwise order both
        // ways; ImGui's smoothed edges depend on that order.
        dl->AddTriangleFilled(l, dir > 0 ? rr : tip, dir > 0 ? tip : rr, col);
        const float tail = c.y - dir * half + bob;
        // The tail lies above the head for a downward arrow and below it for an upward one, so min
        // and max put the corners in order. Adding dir pushes the shaft one pixel into the head
        // and leaves no seam.
        dl->AddRectFilled(ImVec2(c.x - r * 0.32f, std::min(tail, c.y + bob + dir)),
                          ImVec2(c.x + r * 0.32f, std::max(tail, c.y + bob + dir)), col, r * 0.1f);
        dl->AddTriangle(l, rr, tip, IM_COL32(120, 80, 0, 255), s * 0.03f);
    } else if (f == "spinner" || f == "loading" || f == "queue") {
        for (int i = 0; i < 10; ++i) {
            const float ang = time * 5.f + static_cast<float>(i) * 2 * kPi / 10;
            // Brightness climbs along the ring from 40 for the first dot to 255 for the tenth. The
            // angle grows with time, so the brightest dot leads and the others trail behind it
            // like a tail.
            const int alpha = 40 + 215 * i / 9;
            dl->AddCircleFilled(ImVec2(c.x + std::cos(ang) * r * 0.75f, c.y + std::sin(ang) * r * 0.75f),
                                s * 0.06f, mul(IM_COL32(255, 255, 255, alpha), tint), 12);
        }
    } else if (f == "badge" || f == "notification" || f == "dot") {
        dl->AddCircleFilled(c, r, mul(rgb(235, 50, 60), tint), 32);
        dl->AddCircle(c, r, IM_COL32_WHITE, 32, s * 0.08f);
    } else if (f == "circle" || f == "round") {
        dl->AddCircleFilled(c, r, mul(IM_COL32_WHITE, tint), 40);
    } else if (f == "shield") {
        shield_path(dl, c, r);
        dl->PathFillConvex(mul(rgb(110, 150, 230), tint));
    } else if (f == "sword") {
        draw_role(dl, 1, a, b, tint);
    } else if (f == "kills" || f == "swords") {
        // Two crossed blades with their guards and grips.
        for (float dir : {-1.f, 1.f}) {
            // The two passes mirror each other: each blade runs from an upper corner through the
            // centre to a hilt on the opposite side.
            const ImVec2 tip(c.x - dir * r * 0.85f, c.y - r * 0.85f),
                hilt(c.x + dir * r * 0.45f, c.y + r * 0.45f);
            dl->AddLine(tip, hilt, mul(rgb(225, 230, 240), tint), s * 0.11f);
            // The guard's offsets are equal in x and y with the sign turned by dir, which sets it
            // at a right angle to its blade in both passes.
            dl->AddLine(ImVec2(hilt.x - r * 0.28f, hilt.y + dir * r * 0.28f),
                        ImVec2(hilt.x + r * 0.28f, hilt.y - dir * r * 0.28f), mul(rgb(250, 196, 50), tint),
                        s * 0.09f);
            dl->AddLine(hilt, ImVec2(c.x + dir * r * 0.85f, c.y + r * 0.85f), mul(rgb(150, 95, 45), tint),
                        s * 0.11f);
        }
    } else if (f == "tower" || f == "towers") {
        // A keep with battlements.
        const ImU32 col = mul(rgb(205, 210, 222), tint);
        const ImVec2 body[4] = {ImVec2(c.x - r * 0.55f, c.y + r), ImVec2(c.x - r * 0.45f, c.y - r * 0.45f),
                                ImVec2(c.x + r * 0.45f, c.y - r * 0.45f), ImVec2(c.x + r * 0.55f, c.y + r)};
        dl->AddConvexPolyFilled(body, 4, col);
        for (int i = 0; i < 3; ++i) {
            const float x = c.x - r * 0.6f + static_cast<float>(i) * r * 0.48f;
            // The blocks reach down to 0.4 of the radius above the centre while the wall begins at
            // 0.45, so they overlap and no gap shows.
            dl->AddRectFilled(ImVec2(x, c.y - r * 0.9f), ImVec2(x + r * 0.3f, c.y - r * 0.4f), col);
        }
        dl->AddRectFilled(ImVec2(c.x - r * 0.16f, c.y + r * 0.35f), ImVec2(c.x + r * 0.16f, c.y + r),
                          rgb(60, 66, 84), r * 0.16f);
    } else if (f == "dragon" || f == "dragons") {
        // A horned head seen from the front.
        const ImU32 col = mul(rgb(120, 205, 120), tint), dark = mul(rgb(60, 130, 70), tint);
        // The horns go first so that the head covers their roots.
        dl->AddTriangleFilled(ImVec2(c.x - r * 0.5f, c.y - r * 0.35f), ImVec2(c.x - r * 0.95f, c.y - r),
                              ImVec2(c.x - r * 0.15f, c.y - r * 0.55f), dark);
        dl->AddTriangleFilled(ImVec2(c.x + r * 0.5f, c.y - r * 0.35f), ImVec2(c.x + r * 0.95f, c.y - r),
                              ImVec2(c.x + r * 0.15f, c.y - r * 0.55f), dark);
        const ImVec2 head[6] = {
            ImVec2(c.x - r * 0.7f, c.y - r * 0.45f), ImVec2(c.x + r * 0.7f, c.y - r * 0.45f),
            ImVec2(c.x + r * 0.8f, c.y + r * 0.05f), ImVec2(c.x + r * 0.3f, c.y + r),
            ImVec2(c.x - r * 0.3f, c.y + r),         ImVec2(c.x - r * 0.8f, c.y + r * 0.05f)};
        dl->AddConvexPolyFilled(head, 6, col);
        dl->AddCircleFilled(ImVec2(c.x - r * 0.35f, c.y - r * 0.08f), r * 0.14f, rgb(255, 220, 60), 12);
        dl->AddCircleFilled(ImVec2(c.x + r * 0.35f, c.y - r * 0.08f), r * 0.14f, rgb(255, 220, 60), 12);
        dl->AddLine(ImVec2(c.x - r * 0.15f, c.y + r * 0.7f), ImVec2(c.x + r * 0.15f, c.y + r * 0.7f), dark,
                    s * 0.06f);
    } else if (f == "clock" || f == "timer") {
        dl->AddCircleFilled(c, r, mul(rgb(235, 240, 250), tint), 32);
        dl->AddCircle(c, r, mul(rgb(70, 90, 130), tint), 32, s * 0.07f);
        // The hands are fixed; this icon does not follow the time argument.
        dl->AddLine(c, ImVec2(c.x, c.y - r * 0.65f), rgb(40, 50, 70), s * 0.07f);
        dl->AddLine(c, ImVec2(c.x + r * 0.45f, c.y + r * 0.1f), rgb(40, 50, 70), s * 0.07f);
    } else if (f == "calendar") {
        dl->AddRectFilled(ImVec2(c.x - r, c.y - r * 0.8f), ImVec2(c.x + r, c.y + r),
                          mul(rgb(240, 240, 245), tint), r * 0.15f);
        dl->AddRectFilled(ImVec2(c.x - r, c.y - r * 0.8f), ImVec2(c.x + r, c.y - r * 0.3f),
                          mul(rgb(220, 70, 70), tint), r * 0.15f);
    } else if (f == "settings" || f == "gear") {
        const ImU32 col = mul(rgb(200, 210, 225), tint);
        for (int i = 0; i < 8; ++i) {
            const float ang = static_cast<float>(i) * kPi / 4;
            // Eight spokes start at the centre, and the disc drawn over them hides all but the
            // outer 0.28 of the radius, which is left as teeth.
            dl->AddLine(c, ImVec2(c.x + std::cos(ang) * r, c.y + std::sin(ang) * r), col, s * 0.16f);
        }
        dl->AddCircleFilled(c, r * 0.72f, col, 32);
        dl->AddCircleFilled(c, r * 0.3f, rgb(40, 50, 70), 20);
    } else {
        known = false;
    }
}

// Gives the league number that league_color() and the badge functions take, 1 to 6 from lowest to
// highest. Zero means the word is no league, so callers can use the result as a condition.
int league_word(const std::string& w) {
    const char* names[] = {"bronze", "silver", "gold", "platinum", "diamond", "challenger"};
    for (int i = 0; i < 6; ++i)
        if (w == names[i]) return i + 1;
    return 0;
}

// Gives the role number for draw_role(), accepting short forms as well; zero means the word is no
// role.
int role_word(const std::string& w) {
    if (w == "top") return 1;
    if (w == "jungle" || w == "jung") return 2;
    if (w == "mid") return 3;
    if (w == "support" || w == "supp") return 4;
    if (w == "adc" || w == "bot") return 5;
    return 0;
}

void draw_background(ImDrawList* dl, const std::string& which, ImVec2 a, ImVec2 b, ImU32 tint, float time) {
    const bool welcome = which.find("welcome") != std::string::npos;
    // The game's colour is the tone of the screen; the picture lightens it towards the bottom.
    ImU32 top = welcome ? rgb(20, 18, 52) : rgb(14, 24, 50);
    ImU32 bottom = welcome ? rgb(52, 30, 86) : rgb(28, 50, 92);
    // Here the tint is not multiplied in but becomes the base of the gradient. A tint of (14, 24,
    // 50) gives a bottom of (30, 52, 110) at factor 2.2. The welcome screen is lighter still and
    // gets extra red and blue, which turns it towards purple.
    if (tint != IM_COL32_WHITE) {
        top = shade(tint, 0.9f);
        bottom = shade(tint, welcome ? 2.6f : 2.2f);
        if (welcome)
            bottom =
                IM_COL32(std::min(255, static_cast<int>((bottom >> 0) & 0xFF) + 30), (bottom >> 8) & 0xFF,
                         std::min(255, static_cast<int>((bottom >> 16) & 0xFF) + 40), 255);
    }
    // The colours go clockwise from the top left corner, so this is a plain gradient from top to
    // bottom.
    dl->AddRectFilledMultiColor(a, b, top, top, bottom, bottom);
    // Soft light shapes drifting slowly: a screen that is alive without drawing the eye.
    const float w = b.x - a.x, h = b.y - a.y;
    for (int i = 0; i < 6; ++i) {
        // Each circle moves at 0.004, 0.008 or 0.012 of the width per second. The position wraps
        // at 1.2 and is then moved back by 0.1, so the centre jumps from just beyond the right
        // edge to just beyond the left one.
        const float fx =
            std::fmod(0.13f + 0.21f * static_cast<float>(i) + time * 0.004f * static_cast<float>(i % 3 + 1),
                      1.2f) -
            0.1f;
        // Squaring the index scatters the heights without random numbers, so they stay the same
        // from frame to frame, between 0.2 and 0.8 of the box.
        const float fy = 0.2f + 0.6f * std::fmod(0.37f * static_cast<float>(i * i), 1.f);
        dl->AddCircleFilled(ImVec2(a.x + fx * w, a.y + fy * h),
                            h * (0.18f + 0.05f * static_cast<float>(i % 3)), IM_COL32(120, 160, 255, 10), 48);
    }
    for (int i = 0; i < 14; ++i) {
        // Dividing by 13 for 14 lines puts the first at the left edge and the last at the right
        // edge.
        const float x = a.x + w * (static_cast<float>(i) / 13.f);
        dl->AddLine(ImVec2(x, b.y), ImVec2(x + h * 0.6f, a.y + h * 0.3f), IM_COL32(255, 255, 255, 6),
                    h * 0.01f);
    }
}

// Draws the signs that draw_sprite() recognises by a whole name or word. A name without a branch
// here draws nothing, and no result tells the caller, so a new name has to be added in both
// places.
void draw_mark(ImDrawList* dl, const std::string& which, ImVec2 a, ImVec2 b, ImU32 tint, float time) {
    const float s = std::min(b.x - a.x, b.y - a.y);
    const ImVec2 c((a.x + b.x) / 2, (a.y + b.y) / 2);
    const float r = s * 0.45f;
    if (which == "death") {
        // A skull: the hero is down.
        const ImU32 bone = mul(rgb(235, 235, 240), tint);
        dl->AddCircleFilled(ImVec2(c.x, c.y - r * 0.15f), r * 0.7f, bone, 32);
        dl->AddRectFilled(ImVec2(c.x - r * 0.4f, c.y + r * 0.3f), ImVec2(c.x + r * 0.4f, c.y + r * 0.8f),
                          bone, r * 0.1f);
        dl->AddCircleFilled(ImVec2(c.x - r * 0.28f, c.y - r * 0.1f), r * 0.18f, rgb(30, 30, 40), 16);
        dl->AddCircleFilled(ImVec2(c.x + r * 0.28f, c.y - r * 0.1f), r * 0.18f, rgb(30, 30, 40), 16);
        dl->AddTriangleFilled(ImVec2(c.x, c.y + r * 0.1f), ImVec2(c.x - r * 0.08f, c.y + r * 0.28f),
                              ImVec2(c.x + r * 0.08f, c.y + r * 0.28f), rgb(30, 30, 40));
    } else if (which == "lost") {
        const ImU32 col = mul(rgb(230, 60, 60), tint);
        dl->AddLine(ImVec2(c.x - r * 0.8f, c.y - r * 0.8f), ImVec2(c.x + r * 0.8f, c.y + r * 0.8f), col,
                    s * 0.14f);
        dl->AddLine(ImVec2(c.x + r * 0.8f, c.y - r * 0.8f), ImVec2(c.x - r * 0.8f, c.y + r * 0.8f), col,
                    s * 0.14f);
    } else if (which == "empty") {
        dl->AddRectFilled(a, b, mul(rgb(60, 68, 90), tint), s * 0.12f);
        dl->AddCircleFilled(ImVec2(c.x, c.y - s * 0.08f), s * 0.2f, mul(rgb(110, 120, 145), tint), 32);
        // The circle for the shoulders is centred below the box, and the clip keeps just its top.
        dl->PushClipRect(a, b, true);
        dl->AddCircleFilled(ImVec2(c.x, b.y + s * 0.15f), s * 0.4f, mul(rgb(110, 120, 145), tint), 40);
        dl->PopClipRect();
    } else if (which == "unknown_flag") {
        dl->AddRectFilled(a, b, mul(rgb(90, 96, 112), tint));
        ImFont* f = ImGui::GetFont();
        const float px = (b.y - a.y) * 0.8f;
        // Measures the character at the size it will be drawn, so that half of its width and
        // height can be taken off to centre it.
        const ImVec2 ts = f->CalcTextSizeA(px, 1e9f, 0, "?");
        dl->AddText(f, px, ImVec2(c.x - ts.x / 2, c.y - ts.y / 2), IM_COL32(235, 235, 240, 255), "?");
    } else if (which == "selected") {
        // Runs between 0.5 and 1, so the alpha of the glow moves between 60 and 120 and never
        // fades out. The glow lies three pixels outside the box, and the steady outline follows
        // the box itself.
        const float pulse = 0.75f + 0.25f * std::sin(time * 4.f);
        const float rr = std::min(24.f, s * 0.2f);
        dl->AddRect(ImVec2(a.x - 3, a.y - 3), ImVec2(b.x + 3, b.y + 3),
                    mul(IM_COL32(242, 182, 50, static_cast<int>(120 * pulse)), tint), rr, 0, 10.f);
        dl->AddRect(a, b, mul(rgb(255, 205, 70), tint), rr, 0, 4.f);
    } else if (which == "terrainsel" || which == "thingsel") {
        // The order just given: a spot on the ground (rings) or a unit (a crosshair).
        const ImU32 col = mul(which == "thingsel" ? rgb(240, 110, 90) : rgb(120, 210, 255), tint);
        dl->AddRectFilled(a, b, mul(IM_COL32(16, 22, 40, 220), tint), s * 0.18f);
        dl->AddCircle(c, r * 0.62f, col, 32, s * 0.06f);
        if (which == "thingsel") {
            // Four ticks, a quarter turn apart, cross the ring from inside to outside and leave
            // the centre open.
            for (int k = 0; k < 4; ++k) {
                const float ang = static_cast<float>(k) * kPi / 2;
                const ImVec2 d(std::cos(ang), std::sin(ang));
                dl->AddLine(ImVec2(c.x + d.x * r * 0.35f, c.y + d.y * r * 0.35f),
                            ImVec2(c.x + d.x * r * 0.85f, c.y + d.y * r * 0.85f), col, s * 0.06f);
            }
        } else {
            dl->AddCircle(c, r * 0.32f, col, 24, s * 0.06f);
            dl->AddCircleFilled(c, r * 0.1f, col, 12);
        }
    } else if (which == "search") {
        const ImU32 col = mul(rgb(225, 232, 245), tint);
        dl->AddCircle(ImVec2(c.x - r * 0.15f, c.y - r * 0.15f), r * 0.55f, col, 32, s * 0.1f);
        dl->AddLine(ImVec2(c.x + r * 0.25f, c.y + r * 0.25f), ImVec2(c.x + r * 0.8f, c.y + r * 0.8f), col,
                    s * 0.14f);
    } else if (which == "quit") {
        const ImU32 col = mul(rgb(240, 110, 110), tint);
        // The arc stops 0.6 radians short of the top on both sides, which leaves the gap that the
        // upright bar is drawn through.
        dl->PathArcTo(c, r * 0.7f, -kPi / 2 + 0.6f, 3 * kPi / 2 - 0.6f, 28);
        dl->PathStroke(col, 0, s * 0.1f);
        dl->AddLine(ImVec2(c.x, c.y - r * 0.9f), ImVec2(c.x, c.y - r * 0.1f), col, s * 0.1f);
    }
}

// An id of 0 alone cannot say whether a picture is absent or has not been looked for yet; `tried`
// tells the two apart.
struct Texture {
    GLuint id = 0;
    bool tried = false;
};
// The map is created on first use. Its references stay valid when other entries are added, which
// texture_for() relies on while it fills one in.
std::map<std::string, Texture>& textures() {
    static std::map<std::string, Texture> t;
    return t;
}

// A PNG from the content folder's art/, if one exists for this id.
GLuint texture_for(const std::string& id) {
    auto& t = textures()[id];
    if (t.tried) return t.id;
    // Set before any of the checks, so a failure is remembered too and the disk is not searched
    // again on every frame. A picture added later is noticed only after release_textures().
    t.tried = true;
    for (char ch : id)
        if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '-'))
            return 0;  // ids are not paths
    const std::filesystem::path p = std::filesystem::path(vk::assets_dir()) / "art" / (id + ".png");
    std::error_code ec;
    if (!std::filesystem::exists(p, ec)) return 0;
    int w = 0, h = 0, n = 0;
    // The 4 asks for four channels whatever the file holds, which matches the GL_RGBA upload
    // below; n receives the file's own count and is not used.
    unsigned char* px = stbi_load(p.string().c_str(), &w, &h, &n, 4);
    if (!px) return 0;
    glGenTextures(1, &t.id);
    glBindTexture(GL_TEXTURE_2D, t.id);
    // OpenGL's default minifying filter expects mipmaps. None are made here, so without this
    // setting the texture would be incomplete and would not show its picture.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    // glTexImage2D has taken its own copy of the pixels, so the decoded image can go.
    stbi_image_free(px);
    return t.id;
}

}  // namespace

// Leagues 1 to 5 have a colour each. The sixth has the default one, which also serves any number
// out of range.
ImU32 league_color(int league) {
    switch (league) {
        case 1:
            return rgb(205, 127, 50);
        case 2:
            return rgb(192, 198, 208);
        case 3:
            return rgb(250, 200, 50);
        case 4:
            return rgb(70, 210, 190);
        case 5:
            return rgb(110, 160, 255);
        default:
            return rgb(240, 90, 200);
    }
}

ImU32 side_color(int side) {
    return side == 2 ? rgb(226, 72, 72) : rgb(62, 132, 240);
}

// Splits an id into a lower-case family and the number at its end: "Flag_012" becomes "flag" and
// 12. Without a usable number the index keeps the default from SpriteId.
SpriteId parse_sprite(const std::string& id) {
    SpriteId out;
    std::string s;
    for (char ch : id) s += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    std::size_t end = s.size();
    while (end > 0 && std::isdigit(static_cast<unsigned char>(s[end - 1]))) --end;
    // At most five digits are converted, so std::stoi cannot overflow; a longer run of digits is
    // dropped from the family but sets no index.
    if (end < s.size() && s.size() - end < 6) out.index = std::stoi(s.substr(end));
    std::string fam = s.substr(0, end);
    while (!fam.empty() && (fam.back() == ':' || fam.back() == '_' || fam.back() == '-' || fam.back() == ' '))
        fam.pop_back();
    // An id made of digits and separators alone would leave no family, so the whole id is used as
    // the family instead.
    if (fam.empty()) fam = s;
    out.family = fam;
    return out;
}

bool draw_sprite(ImDrawList* dl, const std::string& id, ImVec2 a, ImVec2 b, ImU32 tint, float fill,
                 float time) {
    // Nothing is drawn for an empty id or a box without area, and the caller gets the same false
    // as for an unknown name.
    if (id.empty() || b.x <= a.x || b.y <= a.y) return false;
    const bool cut = fill < 0.999f;
    // Shows just the left part of the picture, as a progress bar needs: fill 0.4 on a box 200 wide
    // keeps 80. The pop at the end has to match this push, so there must be no return in between.
    if (cut) dl->PushClipRect(a, ImVec2(a.x + (b.x - a.x) * std::max(0.f, fill), b.y), true);
    bool known = true;
    // A PNG wins over every drawn shape. It is looked up by the id as given, before lower-casing,
    // so the case of the file name can matter.
    if (GLuint tex = texture_for(id)) {
        dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(tex)), a, b, ImVec2(0, 0),
                     ImVec2(1, 1), tint);
    } else {
        // The game's own names: "rank_gold", "rank_frame_gold", "medal_gold", "role_top", "icon_gem"...
        std::string low;
        for (char ch : id) low += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (low.rfind("icon_", 0) == 0) low = low.substr(5);
        std::vector<std::string> words;
        // Splits at underscores and keeps empty pieces. The condition is <= so that even an empty
        // string, as "icon_" leaves behind, yields one word; words[0] below depends on that.
        for (std::size_t p = 0; p <= low.size();) {
            const std::size_t q = std::min(low.find('_', p), low.size());
            words.push_back(low.substr(p, q - p));
            p = q + 1;
        }
        auto has_word = [&](const char* w) {
            return std::find(words.begin(), words.end(), w) != words.end();
        };
        int league = 0;
        // A single word is not taken as a league, so plain "gold" and "diamond" stay the coin and
        // the gem. With several league words the first one counts.
        if (words.size() >= 2)
            for (const auto& w : words) league = league ? league : league_word(w);
        const SpriteId sp = parse_sprite(low);
        // A missing number may be negative, and the functions below use the value for table
        // lookups, so it is raised to 0. Leagues, medals, frames and roles count from 1 and raise
        // it again.
        const int i = std::max(sp.index, 0);
        const std::string& f = sp.family;
        // The order matters: a league word decides first, and "frame" or "medal" beside it selects
        // the variant, so "rank_frame_gold" is a frame and "rank_gold" a badge. Ids with a number,
        // such as "league_3", have no league word and are matched by family further down. What is
        // left goes to draw_icon(), the one function here that can clear `known`.
        if (league && has_word("frame"))
            draw_frame(dl, league, a, b, tint);
        else if (league && has_word("medal"))
            draw_medal(dl, league, a, b, tint);
        else if (league)
            draw_league(dl, league, a, b, tint);
        else if (words.size() == 2 && words[0] == "role" && role_word(words[1]))
            draw_role(dl, role_word(words[1]), a, b, tint);
        else if (words[0] == "bg")
            draw_background(dl, low, a, b, tint, time);
        else if (has_word("death"))
            draw_mark(dl, "death", a, b, tint, time);
        else if (low == "lost_mark")
            draw_mark(dl, "lost", a, b, tint, time);
        else if (low == "portrait_empty")
            draw_mark(dl, "empty", a, b, tint, time);
        else if (low == "flag_unknown")
            draw_mark(dl, "unknown_flag", a, b, tint, time);
        else if (has_word("selected"))
            draw_mark(dl, "selected", a, b, tint, time);
        else if (low == "search" || low == "quit" || low == "terrainsel" || low == "thingsel")
            draw_mark(dl, low, a, b, tint, time);
        else if (has_word("pointer"))
            draw_icon(dl, has_word("up") ? "pointer_up" : "pointer", a, b, tint, time, known);
        else if (f == "flag" || f == "flags" || f == "country")
            draw_flag(dl, i, a, b, tint);
        else if (f == "portrait" || f == "face" || f == "player" || f == "avatar")
            draw_portrait(dl, i, a, b, tint);
        else if (f == "league" || f == "rank" || f == "leagueicon")
            draw_league(dl, std::max(1, i), a, b, tint);
        else if (f == "medal")
            draw_medal(dl, std::max(1, i), a, b, tint);
        else if (f == "frame" || f == "border")
            draw_frame(dl, std::max(1, i), a, b, tint);
        else if (f == "role")
            draw_role(dl, std::max(1, i), a, b, tint);
        else if (f == "hero" || f == "champion")
            draw_hero(dl, i, a, b, tint);
        else
            draw_icon(dl, f, a, b, tint, time, known);
    }
    if (cut) dl->PopClipRect();
    return known;
}

// Deletes the textures and forgets the failed lookups as well, so the next draw searches the art
// folder afresh. It has to run while the OpenGL context still exists.
void release_textures() {
    for (auto& [id, t] : textures())
        if (t.id) glDeleteTextures(1, &t.id);
    textures().clear();
}

}  // namespace velkarn::frontend::art
