#pragma once
// The game's one look: the colours every screen's builder paints with and the drawer's own, the
// fonts and their sizes. Read once from assets/ui/theme.json; a colour the file leaves out keeps the
// value below, so a partial theme still draws every screen.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "velkarn/engine/math.hpp"

namespace vk {

struct UiTheme {
    // Roles a screen's builder paints with.
    Color panel{0.08f, 0.10f, 0.16f, 0.97f};               // a screen's own panel
    Color row{0.13f, 0.16f, 0.22f, 1};                     // a row, a field or a detail box inside a panel
    Color card{0.13f, 0.17f, 0.29f, 1};                    // a tournament card and its dialogs
    Color dialog{0.05f, 0.06f, 0.09f, 1};                  // a question asked over a panel
    Color dimmer{0, 0, 0, 0.6f};                           // a screen-wide shade under a dialog
    Color button{0.20f, 0.45f, 0.85f, 1};                  // an action
    Color danger{224 / 255.f, 96 / 255.f, 90 / 255.f, 1};  // a way back or out
    Color highlight{242 / 255.f, 184 / 255.f, 75 / 255.f, 1};  // titles, results
    Color text{1, 1, 1, 1};
    Color muted_text{154 / 255.f, 164 / 255.f, 192 / 255.f, 1};      // labels beside values
    Color line{0.3f, 0.36f, 0.52f, 1};                               // a bracket's lines
    Color bar_back{0.3f, 0.3f, 0.35f, 1};                            // a progress bar's empty part
    Color progress{0.35f, 0.8f, 0.45f, 1};                           // a progress bar's filled part, a tick
    Color badge{0.9f, 0.2f, 0.2f, 1};                                // a count waiting on a button
    Color note{0.04f, 0.05f, 0.08f, 0.94f};                          // a guide's note
    Color pointer{1, 0.85f, 0.2f, 1};                                // the guide's pointer
    Color faded{0.05f, 0.05f, 0.05f, 0.7f};                          // over a team that is out
    Color window{31 / 255.f, 39 / 255.f, 64 / 255.f, 1};             // a main-screen window over its backdrop
    Color backdrop{7 / 255.f, 10 / 255.f, 20 / 255.f, 208 / 255.f};  // the dim behind a window
    Color menu_button{46 / 255.f, 58 / 255.f, 92 / 255.f, 1};        // the main screen's buttons
    Color inset{38 / 255.f, 48 / 255.f, 79 / 255.f, 1};              // an area inside a window
    Color bar{27 / 255.f, 35 / 255.f, 64 / 255.f, 1};                // the top and lower bars, a chooser
    Color well{20 / 255.f, 26 / 255.f, 46 / 255.f, 1};               // a bar or field sunk into its panel
    Color ground{16 / 255.f, 22 / 255.f, 42 / 255.f, 1};             // the screen behind everything
    Color experience{53 / 255.f, 194 / 255.f, 193 / 255.f, 1};       // experience and training
    Color dark_text{20 / 255.f, 26 / 255.f, 46 / 255.f, 1};          // words on a bright button
    Color stripe{1, 1, 1, 0.06f};                                    // a list row's faint background
    float panel_radius = 18;
    float button_radius = 12;
    float field_radius = 10;

    // The drawer's: what a plain (white) panel, a button and a field look like.
    Color screen_top{16 / 255.f, 24 / 255.f, 50 / 255.f, 1};  // a full-screen plain panel, a gradient
    Color screen_bottom{30 / 255.f, 48 / 255.f, 88 / 255.f, 1};
    Color plain_panel{30 / 255.f, 42 / 255.f, 72 / 255.f, 242 / 255.f};
    Color panel_edge{78 / 255.f, 100 / 255.f, 150 / 255.f, 1};
    Color action{47 / 255.f, 128 / 255.f, 237 / 255.f, 1};  // a plain button
    Color disabled{84 / 255.f, 92 / 255.f, 112 / 255.f, 1};
    Color shadow{0, 0, 0, 80 / 255.f};
    Color field{236 / 255.f, 240 / 255.f, 248 / 255.f, 1};
    Color field_text{24 / 255.f, 30 / 255.f, 48 / 255.f, 1};
    Color placeholder{130 / 255.f, 138 / 255.f, 158 / 255.f, 1};
    Color focus{242 / 255.f, 182 / 255.f, 50 / 255.f, 1};            // a focused field, a plain bar
    Color modal_dim{4 / 255.f, 8 / 255.f, 20 / 255.f, 150 / 255.f};  // behind the topmost dialog

    // Fonts: the first folder that holds each file; the atlas holds each at these pixel sizes.
    std::string font = "DejaVuSans.ttf";
    std::string bold_font = "DejaVuSans-Bold.ttf";
    std::vector<std::string> font_dirs{"/usr/share/fonts/truetype/dejavu/", "/usr/local/share/fonts/",
                                       "/usr/share/fonts/TTF/"};
    std::vector<float> font_sizes{18, 26, 36, 52, 76};

    // A colour role by its name in the theme file ("panel", "button"...), for layout files.
    const Color* role(std::string_view name) const;
};

// "#rrggbb" or "#rrggbbaa".
std::optional<Color> parse_color(const std::string& hex);

// Reads a theme file over the defaults. A colour that is not "#rrggbb(aa)", an unknown key or a
// bad number fails with the key named; `out` is then left as it was.
bool load_ui_theme(const nlohmann::json& j, UiTheme& out, std::string& error);
bool load_ui_theme(const std::string& path, UiTheme& out, std::string& error);

// The game's theme: assets/ui/theme.json, read at the first call (the defaults, with one warning,
// when it cannot be read).
const UiTheme& ui_theme();

}  // namespace vk
