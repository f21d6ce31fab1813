#pragma once
// Sprites made in code, drawn as vector shapes at any size. A sprite id names a family and, for the
// numbered ones, an index: "flag:12" (also "flag12", "flag_12"), "portrait:3", "league:4", "medal:2",
// "frame:5", "role:1" (1 Top .. 5 ADC), "hero:7", and single icons "gold", "gems", "energy", "fans",
// "trophy", "star", "lock", "check", "cross", "pointer", "spinner", "badge", "circle", "shield",
// "sword", "clock", "calendar", "settings", "arrow". A PNG at assets/art/<id>.png wins over the
// drawing when it exists.
#include <imgui.h>

#include <string>

namespace velkarn::frontend::art {

// The family and index of a sprite id; index -1 when the id has no number.
struct SpriteId {
    std::string family;
    int index = -1;
};
SpriteId parse_sprite(const std::string& id);

// Draws the sprite into [a, b], multiplied by `tint`, cut at `fill` of its width. False when the id
// names nothing we can draw (the caller then draws a plain panel).
bool draw_sprite(ImDrawList* dl, const std::string& id, ImVec2 a, ImVec2 b, ImU32 tint, float fill,
                 float time);

// The six league colours, 1 Bronze .. 6 Challenger.
ImU32 league_color(int league);
// Side colours: 1 Blue, 2 Red.
ImU32 side_color(int side);

// Frees the textures of loaded PNGs (needs the GL context).
void release_textures();

}  // namespace velkarn::frontend::art
