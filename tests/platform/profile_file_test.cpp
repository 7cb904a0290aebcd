// The profile-file layer: integer texts, case-insensitive names, writes that
// keep the rest of the file byte for byte, and safe replacement on disk.
#include "platform/profile_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace kestrel::platform {
namespace {

using testing::FileExists;
using testing::ReadFileBytes;
using testing::TempFolder;
using testing::WriteFileBytes;

// The value field counts only when valid is true; rejected rows hold 0 there, and the test does
// not compare it.
struct IntegerCase {
  const char* text;
  bool valid;
  int32_t value;
  const char* why;
};

// The smallest value is written as -2147483647 - 1 because 2147483648 does not fit an int, and the
// minus sign is applied only after the literal has its type.
const IntegerCase kIntegerCases[] = {
    {"5", true, 5, "plain decimal"},
    {"  42\t", true, 42, "blanks around the digits"},
    {"+7", true, 7, "explicit plus"},
    {"-5", true, -5, "negative index"},
    {"0x1F", true, 31, "hexadecimal"},
    {"0X10", true, 16, "upper-case prefix"},
    {"-0x10", true, -16, "negative hexadecimal"},
    {"2147483647", true, 2147483647, "largest"},
    {"-2147483648", true, -2147483647 - 1, "smallest"},
    {"2147483648", false, 0, "one past the largest"},
    {"99999999999999999999999", false, 0, "huge: no overflow into a small value"},
    {"0x80000000", false, 0, "hexadecimal past the largest"},
    {"", false, 0, "empty"},
    {"abc", false, 0, "garbage"},
    {"12abc", false, 0, "trailing garbage"},
    {"1 2", false, 0, "two numbers"},
    {"0x", false, 0, "prefix without digits"},
    {"0x1G", false, 0, "not a hexadecimal digit"},
    {"-", false, 0, "sign alone"},
    {"$10", false, 0, "only the 0x prefix means hexadecimal"},
};

TEST(ParseProfileIntegerTest, AcceptsDecimalAndHexadecimalWithinRangeOnly) {
  for (const IntegerCase& c : kIntegerCases) {
    // 1234 is the value of no row, so finding it afterwards proves that a rejected text leaves the
    // caller's variable untouched.
    int32_t value = 1234;
    EXPECT_EQ(ParseProfileInteger(c.text, value), c.valid) << c.why << ": '" << c.text << "'";
    EXPECT_EQ(value, c.valid ? c.value : 1234) << c.why;
  }
}

// GoogleTest builds a new fixture for each test, so no test sees another's file. folder_ must stay
// declared before path_, because members are initialized in declaration order and path_ is made
// from it. The fixture only names the file; a test that needs content writes it first.
class ProfileFileTest : public ::testing::Test {
 protected:
  TempFolder folder_{"profile"};
  std::string path_ = folder_.path("Kestrel.Ini");
};

TEST_F(ProfileFileTest, NamesCompareWithoutCaseAndTheFirstMatchWins) {
  WriteFileBytes(path_,
                 "; written by hand\n"
                 "[other]\n"
                 "SelectedFunction=9\n"
                 "[settings]\n"
                 "  selectedfunction = 3 \n"
                 "SELECTEDFUNCTION=4\n"
                 "ShowErrorDialog=\"1\"\n"
                 "[Settings]\n"
                 "Extra=5\n");
  const ProfileFile profile = ProfileFile::Load(path_);
  // Both spellings in the first [settings] section match; the earlier line gives 3 and the later 4
  // is ignored.
  EXPECT_EQ(profile.ReadInteger("Settings", "SelectedFunction", 0), 3);
  EXPECT_EQ(profile.ReadInteger("Settings", "ShowErrorDialog", 0), 1) << "quotes around a value are dropped";
  // Extra exists only under the second [Settings], so getting the default -1 instead of 5 shows
  // that the search ended with the first section.
  EXPECT_EQ(profile.ReadInteger("Settings", "Extra", -1), -1) << "a repeated section is not searched";
  EXPECT_EQ(profile.ReadInteger("Missing", "SelectedFunction", 7), 7);
}

TEST_F(ProfileFileTest, CommentsAreNeverKeys) {
  WriteFileBytes(path_, "[Settings]\n;SelectedFunction=8\n#SelectedFunction=9\n");
  // The default -1 differs from both commented values, so neither 8 nor 9 can slip through
  // unnoticed.
  EXPECT_EQ(ProfileFile::Load(path_).ReadInteger("Settings", "SelectedFunction", -1), -1);
}

TEST_F(ProfileFileTest, WritesChangeOnlyTheirOwnLines) {
  WriteFileBytes(path_,
                 "; Kestrel settings\n"
                 "[Window]\n"
                 "Left=10\n"
                 "\n"
                 "[SETTINGS]\n"
                 "selectedFunction = 3\n"
                 "; keep me\n"
                 "\n"
                 "[Later]\n"
                 "Key=Value\n");
  ProfileFile profile = ProfileFile::Load(path_);
  // The section and key are found despite their different case and keep their spelling. Only the
  // text after the equals sign is replaced, which is why the blank before it survives and the one
  // after it does not: "selectedFunction =12".
  profile.WriteInteger("Settings", "SelectedFunction", 12);
  // A new key goes below the section's last line that is not blank, so the empty line before
  // [Later] still separates the two sections.
  profile.WriteString("Settings", "ShowErrorDialog", "1");
  // A missing section is added at the end of the file, with no blank line before it.
  profile.WriteString("New", "Key", "x");
  profile.Save();
  EXPECT_EQ(ReadFileBytes(path_),
            "; Kestrel settings\n"
            "[Window]\n"
            "Left=10\n"
            "\n"
            "[SETTINGS]\n"
            "selectedFunction =12\n"
            "; keep me\n"
            "ShowErrorDialog=1\n"
            "\n"
            "[Later]\n"
            "Key=Value\n"
            "[New]\n"
            "Key=x\n");
}

TEST_F(ProfileFileTest, KeepsWindowsLineEnds) {
  WriteFileBytes(path_, "[Settings]\r\nSelectedFunction=1\r\n");
  ProfileFile profile = ProfileFile::Load(path_);
  // The carriage return must not become part of the value, or "1" would fail to read as a number
  // and the default 0 would come back.
  EXPECT_EQ(profile.ReadInteger("Settings", "SelectedFunction", 0), 1);
  profile.WriteInteger("Settings", "SelectedFunction", 2);
  profile.Save();
  EXPECT_EQ(ReadFileBytes(path_), "[Settings]\r\nSelectedFunction=2\r\n");
}

TEST_F(ProfileFileTest, ReadingNeverCreatesAndSavingCreatesTheFolder) {
  const std::string nested = folder_.path("config/deeper/Kestrel.Ini");
  // Loading a missing file is no error; it gives a profile that can be read and written like any
  // other.
  ProfileFile profile = ProfileFile::Load(nested);
  EXPECT_FALSE(FileExists(nested));
  EXPECT_FALSE(FileExists(folder_.path("config")));
  profile.WriteInteger("Settings", "SelectedFunction", 0);
  // Two folder levels are missing here, config and deeper, and Save has to make both. The value 0
  // is stored like any other number.
  profile.Save();
  EXPECT_EQ(ReadFileBytes(nested), "[Settings]\nSelectedFunction=0\n");
}

TEST_F(ProfileFileTest, AFailedWriteNamesTheFileAndLeavesNoTrace) {
  // The folder cannot be made: a plain file stands where it should be.
  WriteFileBytes(folder_.path("blocked"), "not a folder");
  const std::string path = folder_.path("blocked/Kestrel.Ini");
  // Neither loading nor changing the value may throw here; both stand outside the try block, so
  // Save alone has to report the failure.
  ProfileFile profile = ProfileFile::Load(path);
  profile.WriteInteger("Settings", "SelectedFunction", 1);
  try {
    profile.Save();
    FAIL() << "the write should fail";
  } catch (const ProfileError& error) {
    EXPECT_EQ(std::string(error.what()), "Unable to write to " + path);
  }
}

TEST_F(ProfileFileTest, WhatCouldNotBeReadIsNeverReplaced) {
  // A folder where the file should be reads as empty; writing must not
  // replace it with a two-key file.
  ASSERT_EQ(mkdir(path_.c_str(), 0700), 0);
  ProfileFile profile = ProfileFile::Load(path_);
  // The unreadable path gives the caller's default, just as a missing file would. The difference
  // shows only in Save, which must refuse here although it creates a file that is merely missing.
  EXPECT_EQ(profile.ReadInteger("Settings", "SelectedFunction", 5), 5);
  profile.WriteInteger("Settings", "SelectedFunction", 1);
  EXPECT_THROW(profile.Save(), ProfileError);
  struct stat info {};
  ASSERT_EQ(stat(path_.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
}

TEST_F(ProfileFileTest, ReplacesTheFileWholeAndKeepsALinkALink) {
  const std::string target = folder_.path("real.ini");
  WriteFileBytes(target, "[Settings]\nSelectedFunction=1\n");
  // 0640 is neither the 0600 of a private temporary file nor the 0644 that a new file gets under
  // the common mask 022 (0666 without 022), so a replacement that forgot to copy the mode would
  // show.
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  ASSERT_EQ(symlink(target.c_str(), path_.c_str()), 0);
  ProfileFile profile = ProfileFile::Load(path_);
  profile.WriteInteger("Settings", "SelectedFunction", 2);
  // Save must write through the link. Afterwards the folder holds exactly two names, real.ini and
  // the link Kestrel.Ini; the count at the end uses ls -A so that a leftover with a leading dot is
  // counted too.
  profile.Save();

  struct stat link_info {};
  // lstat describes the link itself, where stat would follow it and report the regular file behind
  // it.
  ASSERT_EQ(lstat(path_.c_str(), &link_info), 0);
  EXPECT_TRUE(S_ISLNK(link_info.st_mode));
  EXPECT_EQ(ReadFileBytes(target), "[Settings]\nSelectedFunction=2\n");
  struct stat info {};
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u) << "the file keeps its permissions";
  // No temporary file is left beside it.
  EXPECT_EQ(std::system(("test $(ls -A '" + folder_.path() + "' | wc -l) -eq 2").c_str()), 0);
}

}  // namespace
}  // namespace kestrel::platform
