// The simulated unit's settings memory file: read errors are reported, files of the wrong size
// refused without reading them whole, and saving leaves no temporary file.
#include "sim/image_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "sequence_fixture.h"
#include "sim/unit_memory.h"

namespace velsetup::test {
namespace {

namespace fs = std::filesystem;

struct LoadCase {
    const char* name;
    // Makes the file at path; returns the expected error with PATH standing for the path.
    std::function<std::string(const fs::path& path)> make;
};

class ImageFileLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(ImageFileLoad, RefusesWithAMessage) {
    TempFolder folder;
    const fs::path path = folder.path / "unit.img";
    // make builds the bad file and returns the exact message LoadImageFile must give, with PATH
    // already replaced by the real path.
    const std::string expected = GetParam().make(path);
    std::string error;
    EXPECT_FALSE(sim::LoadImageFile(path, error).has_value());
    EXPECT_EQ(error, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageFileLoad,
    ::testing::Values(LoadCase{"AFolder",
                               [](const fs::path& path) {
                                   fs::create_directory(path);
                                   return path.string() + ": not a regular file (a folder)";
                               }},
                      LoadCase{"AnEndlessDevice",
                               [](const fs::path& path) {
                                   // The symlink is followed, so the file is reported by what it
                                   // points to, a character device, and refused by its type.
                                   fs::create_symlink("/dev/zero", path);
                                   return path.string() +
                                          ": not a regular file (a character device)";
                               }},
                      LoadCase{"AShortFile",
                               [](const fs::path& path) {
                                   std::ofstream(path, std::ios::binary) << std::string(100, 'x');
                                   // The message names both the file's size and the size expected.
                                   return path.string() + " holds 100 bytes, not 4096";
                               }}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST(ImageFileSave, SavesAndLoadsBackLeavingOnlyTheImage) {
    TempFolder folder;
    const fs::path path = folder.path / "unit.img";
    Bytes memory(sim::kSettingsMemorySize, 0x5A);
    ASSERT_TRUE(sim::SaveImageFile(path, memory));
    // Changing one byte before the second save shows that the load returns the later save, not the
    // first.
    memory[7] = 0x01;
    ASSERT_TRUE(sim::SaveImageFile(path, memory));
    std::string error;
    EXPECT_EQ(sim::LoadImageFile(path, error), memory);
    EXPECT_EQ(error, "");
    // Only unit.img is left in the folder after two saves, so no temporary file remains beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), {}), 1);
}

}  // namespace
}  // namespace velsetup::test
