#pragma once
// Reading back the window's screenshots, loosely: colours at places, and whether anything is there.
#include <stb/stb_image.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace shot {

struct Image {
    int w = 0, h = 0;
    std::vector<unsigned char> px;
    bool ok() const { return w > 0 && h > 0; }
    // Average colour of a small square around a point given in reference pixels.
    std::array<int, 3> at_ref(float rx, float ry, float win_w, float win_h) const {
        const float s = std::min(win_w / 1920.f, win_h / 1080.f);
        const float ox = (win_w - 1920.f * s) / 2, oy = (win_h - 1080.f * s) / 2;
        return at(static_cast<int>(ox + rx * s), static_cast<int>(oy + ry * s));
    }
    std::array<int, 3> at(int x, int y, int r = 2) const {
        long sum[3] = {0, 0, 0};
        int n = 0;
        for (int yy = y - r; yy <= y + r; ++yy)
            for (int xx = x - r; xx <= x + r; ++xx) {
                if (xx < 0 || yy < 0 || xx >= w || yy >= h) continue;
                const auto* p = &px[(static_cast<std::size_t>(yy) * static_cast<std::size_t>(w) +
                                     static_cast<std::size_t>(xx)) *
                                    3];
                for (int c = 0; c < 3; ++c) sum[c] += p[c];
                ++n;
            }
        if (n == 0) return {0, 0, 0};
        return {static_cast<int>(sum[0] / n), static_cast<int>(sum[1] / n), static_cast<int>(sum[2] / n)};
    }
    // How many distinct coarse colours the picture has: a blank or one-colour frame has very few.
    int distinct_colours() const {
        std::vector<bool> seen(4096);
        int n = 0;
        for (std::size_t i = 0; i + 2 < px.size(); i += 3) {
            const int k = (px[i] >> 4) << 8 | (px[i + 1] >> 4) << 4 | (px[i + 2] >> 4);
            if (!seen[static_cast<std::size_t>(k)]) {
                seen[static_cast<std::size_t>(k)] = true;
                ++n;
            }
        }
        return n;
    }
};

inline Image load(const std::string& path) {
    Image img;
    int n = 0;
    unsigned char* p = stbi_load(path.c_str(), &img.w, &img.h, &n, 3);
    if (!p) return {};
    img.px.assign(p, p + static_cast<std::size_t>(img.w) * static_cast<std::size_t>(img.h) * 3);
    stbi_image_free(p);
    return img;
}

inline std::string path(const std::string& name) {
    std::filesystem::create_directories(VELKARN_SHOT_DIR);
    return std::string(VELKARN_SHOT_DIR) + "/" + name + ".png";
}

}  // namespace shot
