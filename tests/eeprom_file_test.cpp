// SPDX-License-Identifier: MIT
// The virtual printer's EEPROM file: created from the factory image, refused at a wrong size,
// saved whole with every change.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "printer/eeprom.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct TempDir : test::TempDir {
    TempDir() : test::TempDir("vudovo-eeprom") {}
};

// Binary mode keeps the bytes as stored; a file that cannot be opened reads as an empty string.
std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(EepromFile, MissingFileIsCreatedFromTheFactoryImage) {
    TempDir dir;
    printer::EepromFile file((dir.path / "e.bin").string());
    printer::EepromImage image{};
    // load returns an error only on failure, so no value means success, even though the file had
    // to be created first.
    EXPECT_FALSE(file.load(image).has_value());
    EXPECT_EQ(image, printer::factory_eeprom_image());
    EXPECT_EQ(fs::file_size(dir.path / "e.bin"), 256u);
    EXPECT_EQ(image[0x2C], 0x90);
    EXPECT_EQ(image[0x2D], 0x01);
}

TEST(EepromFile, WrongSizeIsRefusedAndLeftUntouched) {
    TempDir dir;
    fs::path p = dir.path / "e.bin";
    // These 13 bytes are on disk before load runs, because the temporary stream closes at the end
    // of the statement.
    std::ofstream(p, std::ios::binary) << "not an eeprom";
    printer::EepromFile file(p.string());
    printer::EepromImage image{};
    auto error = file.load(image);
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find("256-byte"), std::string::npos);
    EXPECT_EQ(contents(p), "not an eeprom");
}

TEST(EepromFile, EveryChangeIsSavedWholeWithNoTemporaryLeft) {
    TempDir dir;
    fs::path p = dir.path / "e.bin";
    // Held by pointer so that the test can destroy it, and release its lock, before the same path
    // is loaded again.
    auto file = std::make_unique<printer::EepromFile>(p.string());
    printer::EepromImage image{};
    ASSERT_FALSE(file->load(image).has_value());
    printer::Eeprom eeprom(image);
    // Each write hands the full image to save, so the test never calls save itself. A failed
    // ASSERT inside leaves only the callback, not the test.
    eeprom.on_change(
        [&](const printer::EepromImage& bytes) { ASSERT_FALSE(file->save(bytes).has_value()); });
    eeprom.write(0x2C, 0x00);
    eeprom.write(0x2D, 0x00);
    std::string saved = contents(p);
    ASSERT_EQ(saved.size(), 256u);
    EXPECT_EQ(saved[0x2C], 0);
    EXPECT_EQ(saved[0x2D], 0);
    // Neither write touched 0x19, so it must still hold its earlier value. The cast matters where
    // char is signed: 0x82 would otherwise compare as -126.
    EXPECT_EQ(static_cast<unsigned char>(saved[0x19]), 0x82);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator{}), 1)
        << "no temporary file left";

    file.reset();  // the session ends: its lock goes
    printer::EepromImage again{};
    ASSERT_FALSE(printer::EepromFile(p.string()).load(again).has_value());
    EXPECT_EQ(again, eeprom.image());
}

TEST(EepromFile, UnwritableDirectoryIsReported) {
    // save is called without a load before it, and must return the failure as an error value.
    printer::EepromFile file("/nonexistent-dir/e.bin");
    EXPECT_TRUE(file.save(printer::factory_eeprom_image()).has_value());
}

}  // namespace
