// The browser version's files: only plain names in the one folder, the packed copy when the
// browser takes gzip, and the right types.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>

#include "velkarn/server/web_files.hpp"

namespace fs = std::filesystem;
using velkarn::server::accepts_gzip;
using velkarn::server::read_web_file;

namespace {

// Builds a small tree for each test: a folder to serve, with a hidden file and a subfolder in it,
// and a file beside it that must stay out of reach. The process id keeps parallel runs apart,
// while tests in one process reuse the same root, so TearDown has to clear it.
class WebFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("velkarn-web-files-" + std::to_string(::getpid()));
        fs::create_directories(root / "page" / "sub");
        put(root / "page" / "velkarn.html", "<html>");
        put(root / "page" / "velkarn.wasm", "plain wasm");
        put(root / "page" / "velkarn.wasm.gz", "packed wasm");
        // This file and the next two really exist, so a refusal comes from the name rule and not
        // from a missing file.
        put(root / "page" / ".hidden", "no");
        put(root / "page" / "sub" / "x.js", "no");
        put(root / "secret.db", "no");
    }
    void TearDown() override { fs::remove_all(root); }
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // test reads it.
    static void put(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
    fs::path root;
};

TEST_F(WebFiles, ServesOnlyPlainNamesOfTheFolder) {
    const fs::path dir = root / "page";
    struct Case {
        const char* path;
        bool served;
    };
    // The "%2f" is handed over undecoded and must be refused in that form too. "/playvelkarn.html"
    // shows that the slash belongs to the prefix.
    for (const Case& c :
         {Case{"/play/", true}, Case{"/play/velkarn.html", true}, Case{"/play/velkarn.wasm", true},
          Case{"/play/../secret.db", false}, Case{"/play/..%2fsecret.db", false},
          Case{"/play/sub/x.js", false}, Case{"/play/.hidden", false}, Case{"/play/missing.js", false},
          Case{"/play/sub", false}, Case{"/other/velkarn.html", false}, Case{"/playvelkarn.html", false}}) {
        EXPECT_EQ(read_web_file(dir, c.path, false).has_value(), c.served) << c.path;
    }
    // The bare folder path answers with the HTML page.
    EXPECT_EQ(read_web_file(dir, "/play/", false)->content_type, "text/html; charset=utf-8");
}

TEST_F(WebFiles, PackedCopyOnlyForBrowsersThatTakeGzip) {
    const fs::path dir = root / "page";
    auto packed = read_web_file(dir, "/play/velkarn.wasm", true);
    ASSERT_TRUE(packed);
    EXPECT_EQ(packed->body, "packed wasm");
    EXPECT_EQ(packed->content_encoding, "gzip");
    // The type follows the requested name, not the .gz file that was read.
    EXPECT_EQ(packed->content_type, "application/wasm");
    auto plain = read_web_file(dir, "/play/velkarn.wasm", false);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->body, "plain wasm");
    EXPECT_EQ(plain->content_encoding, "");
    // No packed copy: the plain file, unencoded.
    EXPECT_EQ(read_web_file(dir, "/play/velkarn.html", true)->content_encoding, "");
}

TEST(WebFilesEncoding, AcceptEncodingValues) {
    struct Case {
        const char* header;
        bool gzip;
    };
    // The coding name matches in either case, "*" includes gzip, and a weight of zero refuses it
    // while 0.5 still accepts.
    for (const Case& c :
         {Case{"gzip, deflate, br", true}, Case{"br", false}, Case{"", false}, Case{"GZIP", true},
          Case{"gzip;q=0", false}, Case{"gzip;q=0.5", true}, Case{"*", true}, Case{"identity", false}}) {
        EXPECT_EQ(accepts_gzip(c.header), c.gzip) << c.header;
    }
}

}  // namespace
