// The pictures of LED prompts: only bare picture names, only regular files of the directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "web/prompt_images.h"

namespace lanprobe::web {
namespace {

namespace fs = std::filesystem;

TEST(PromptImagesTest, OnlyBarePictureNamesAreTaken) {
  const struct {
    const char* name;
    bool taken;
  } cases[] = {
      {"kbDevice.BMP", true}, {"led.png", true},     {"a.JPEG", true},
      {"b.gif", true},        {"", false},           {".hidden.bmp", false},
      {"../x.bmp", false},    {"a..b.bmp", false},   {"dir/x.bmp", false},
      {"dir\\x.bmp", false},  {"/etc/x.bmp", false}, {"notes.txt", false},
      {"app.svg", false},     {"bmp", false},        {"x\nbmp.bmp", false},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(IsImageName(each.name), each.taken) << each.name;
  }
  EXPECT_FALSE(IsImageName(std::string(252, 'a') + ".bmp"));
  EXPECT_EQ(ImageTypeOf("DVD.BMP"), "image/bmp");
  EXPECT_EQ(ImageTypeOf("x.jpg"), "image/jpeg");
}

class PromptImageFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lanprobe-images-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  void Write(const std::string& name, const std::string& data) {
    std::ofstream(dir_ / name, std::ios::binary) << data;
  }
  fs::path dir_;
};

TEST_F(PromptImageFiles, ReadsTheFileOfTheNameInAnyLetterCaseButNoLinkOrDirectory) {
  Write("kbDevice.BMP", "BM-keyboard");
  Write("hdscsi.bmp", "BM-disk");
  Write("secret.txt", "secret");
  fs::create_symlink(dir_ / "secret.txt", dir_ / "link.bmp");
  fs::create_directory(dir_ / "folder.bmp");

  const auto exact = ReadPromptImage(dir_, "kbDevice.BMP");
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->data, "BM-keyboard");
  EXPECT_EQ(exact->contentType, "image/bmp");
  const auto folded = ReadPromptImage(dir_, "HDSCSI.BMP");
  ASSERT_TRUE(folded);
  EXPECT_EQ(folded->data, "BM-disk");
  for (const char* refused : {"link.bmp", "folder.bmp", "missing.bmp", "secret.txt"}) {
    EXPECT_FALSE(ReadPromptImage(dir_, refused)) << refused;
  }
  // Two files that differ only in letter case: neither is the picture asked for in a third.
  Write("DVD.bmp", "one");
  Write("dvd.BMP", "two");
  EXPECT_FALSE(ReadPromptImage(dir_, "DVD.BMP"));
  EXPECT_EQ(ReadPromptImage(dir_, "DVD.bmp")->data, "one");
}

TEST_F(PromptImageFiles, LargerThanTheLimitIsRefused) {
  Write("big.bmp", std::string(kMaxPromptImage + 1, 'x'));
  EXPECT_FALSE(ReadPromptImage(dir_, "big.bmp"));
}

}  // namespace
}  // namespace lanprobe::web
