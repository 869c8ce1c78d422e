/*
 * Checks the 204-byte settings record and the files around it. EncodeSettings and DecodeSettings
 * map SavedSettings to and from fixed offsets: host at 0 (64 bytes), port at 64, API type at 68,
 * charset at 72, key at 76 (64), cid at 140 (32) and pid at 172 (32). SaveSettingsFile,
 * LoadSettingsFile and their messages are then tested on real files in a fresh temporary directory
 * per test. The cases cover odd targets (read-only files, directories, FIFOs, symbolic links,
 * over-long names, cut writes) and check each one's outcome and that no stray file is left behind.
 * The window-state file beside the record is tested last.
 */
#include <gtest/gtest.h>

#include <functional>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "numbered_kinds.h"
#include "typed_text.h"
#include "codec/codec.h"
#include "gbk_text.h"
#include "settings/settings.h"
#include "settings/window_state.h"
#include "temporary_directory.h"

namespace {

using namespace orvek;
namespace fs = std::filesystem;

// Copies `count` raw bytes of the record starting at `offset`, zeros included, so whole fields can
// be compared against padded literals.
std::string Bytes(const SettingsRecord& record, std::size_t offset, std::size_t count) {
    return std::string(reinterpret_cast<const char*>(record.data()) + offset, count);
}

// The port 0x01020304 shows the byte order: its lowest byte 0x04 is stored first. Each text is
// padded with zeros to its field's width.
TEST(SettingsRecord, FieldsSitAtTheirOffsetsLittleEndianZeroFilled) {
    SavedSettings settings;
    settings.host = GbkText("h.example");
    settings.port = 0x01020304;
    settings.apiType = ApiNumber(2);
    settings.useUtf8 = CharsetNumber(1);
    settings.key = GbkText(orvek::testing::Gbk("钥key"));
    settings.cid = GbkText("C02");
    settings.pid = GbkText("P01");
    const SettingsRecord record = EncodeSettings(settings);
    EXPECT_EQ(Bytes(record, 0, 64), "h.example" + std::string(55, '\0'));
    EXPECT_EQ(Bytes(record, 64, 4), "\x04\x03\x02\x01");
    EXPECT_EQ(Bytes(record, 68, 4), std::string("\x02\0\0\0", 4));
    EXPECT_EQ(Bytes(record, 72, 4), std::string("\x01\0\0\0", 4));
    // The key is stored in its converted form: two bytes for its leading character, then "key",
    // then 59 zeros to fill 64.
    EXPECT_EQ(Bytes(record, 76, 64), "\xD4\xBF" "key" + std::string(59, '\0'));
    EXPECT_EQ(Bytes(record, 140, 32), "C02" + std::string(29, '\0'));
    EXPECT_EQ(Bytes(record, 172, 32), "P01" + std::string(29, '\0'));

    // Decoding the same record must give back every field that was encoded.
    const SavedSettings back = DecodeSettings(record);
    EXPECT_EQ(back.host, settings.host);
    EXPECT_EQ(back.port, settings.port);
    EXPECT_EQ(back.apiType, settings.apiType);
    EXPECT_EQ(back.useUtf8, settings.useUtf8);
    EXPECT_EQ(back.key, settings.key);
    EXPECT_EQ(back.cid, settings.cid);
    EXPECT_EQ(back.pid, settings.pid);
}

// The longest text kept is two bytes shorter than its field, so at least two zero bytes always end
// it: 62 for the 64-byte fields and 30 for the 32-byte ones.
TEST(SettingsRecord, LongestTextsKeepTheirTerminators) {
    SavedSettings settings;
    settings.host = GbkText(std::string(62, 'h'));
    settings.key = GbkText(std::string(62, 'k'));
    settings.cid = GbkText(std::string(30, 'c'));
    settings.pid = GbkText(std::string(30, 'p'));
    const SettingsRecord record = EncodeSettings(settings);
    EXPECT_EQ(Bytes(record, 0, 64), std::string(62, 'h') + std::string(2, '\0'));
    EXPECT_EQ(Bytes(record, 76, 64), std::string(62, 'k') + std::string(2, '\0'));
    EXPECT_EQ(Bytes(record, 140, 32), std::string(30, 'c') + std::string(2, '\0'));
    EXPECT_EQ(Bytes(record, 172, 32), std::string(30, 'p') + std::string(2, '\0'));
    // Over-long texts are cut to the limit, never into a double-byte character.
    settings.host = GbkText("x" + std::string(70, '\xB0'));
    // After "x", the 0xB0 bytes pair up into double-byte characters. Keeping 61 of them would
    // split the last pair, so only 60 are kept (61 bytes in all), followed by three zeros.
    EXPECT_EQ(Bytes(EncodeSettings(settings), 0, 64), "x" + std::string(60, '\xB0') + std::string(3, '\0'));
}

// A field with no zero byte is read to its full width and never into the next field, so every text
// here is exactly as wide as its field.
TEST(SettingsRecord, TextsAreTakenAsStoredUpToTheirZeroAndNeverBeyondTheField) {
    SettingsRecord record;
    record.fill('A');  // no zero byte anywhere
    SavedSettings settings = DecodeSettings(record);
    EXPECT_EQ(settings.host, std::string(64, 'A'));
    EXPECT_EQ(settings.key, std::string(64, 'A'));
    EXPECT_EQ(settings.cid, std::string(32, 'A'));
    EXPECT_EQ(settings.pid, std::string(32, 'A'));
    // The port's four bytes are all 'A' (0x41), so it reads as 0x41414141.
    EXPECT_EQ(settings.port, 0x41414141u);

    // A hand-made key of 63 bytes ending in a lone lead byte signs as written.
    record.fill(0);
    // 62 'k' bytes plus one lead byte make 63 bytes, one more than a save would write, placed
    // directly at the key's offset.
    const std::string key = std::string(62, 'k') + "\xB0";
    std::memcpy(record.data() + 76, key.data(), key.size());
    settings = DecodeSettings(record);
    EXPECT_EQ(settings.key, key);
    EXPECT_EQ(settings.host, "");
    // And a save keeps such a key whole when it is within the form's limit.
    settings.key = GbkText(std::string(60, 'k') + "\xB0");
    // 60 bytes plus one lead byte is 61, within the 62-byte limit, so the trailing lead byte is
    // neither dropped nor cut on a round trip.
    EXPECT_EQ(DecodeSettings(EncodeSettings(settings)).key, settings.key);
}

TEST(SettingsRecord, ApiTypeOutsideTheTableIsTakenAsNameValue) {
    // Only 0, 1 and 2 survive a round trip. Every other stored number, including both extremes of
    // int32, loads back as 0.
    for (std::int32_t stored : {0, 1, 2, 3, -1, 2147483647, -2147483647 - 1}) {
        SavedSettings settings;
        settings.apiType = ApiNumber(stored);
        const std::int32_t loaded = ToInt(DecodeSettings(EncodeSettings(settings)).apiType);
        EXPECT_EQ(loaded, stored >= 0 && stored <= 2 ? stored : 0) << stored;
    }
    // The charset choice is kept as stored: anything but 0 means UTF-8.
    for (std::int32_t stored : {0, 1, 2, -1}) {
        SavedSettings settings;
        settings.useUtf8 = CharsetNumber(stored);
        EXPECT_EQ(ToInt(DecodeSettings(EncodeSettings(settings)).useUtf8), stored);
    }
}

// Each test gets its own temporary directory. The settings path inside it does not exist until a
// test writes it.
class SettingsFile : public ::testing::Test {
protected:
    void WriteRaw(const std::string& bytes) const {
        // Replaces the whole file with exactly `bytes`, without any text-mode line-ending
        // translation.
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << bytes;
    }
    static void WriteRawTo(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    std::string ReadRaw(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        // Lists bare file names so tests can check that a save left no temporary or extra file
        // behind.
        for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
        return names;
    }

    // The declaration order matters: `dir_` is a reference into `directory_` and `path_` is built
    // from `dir_`, so both must come after `directory_`.
    orvek::testing::TemporaryDirectory directory_{"orvek-settings"};
    const fs::path& dir_ = directory_.path();
    std::string path_ = SettingsPath(dir_).string();
};

TEST_F(SettingsFile, PathIsTheModuleDirectoryFollowedByTheName) {
    // A trailing separator gives the same path as none. An empty directory gives the bare file
    // name.
    EXPECT_EQ(SettingsPath("/opt/testorvek/"), "/opt/testorvek/TestOrvek_pda.ini");
    EXPECT_EQ(SettingsPath("/opt/testorvek"), "/opt/testorvek/TestOrvek_pda.ini");
    EXPECT_EQ(SettingsPath(""), "TestOrvek_pda.ini");
}

TEST_F(SettingsFile, RoundTripThroughDisk) {
    SavedSettings settings;
    settings.host = GbkText("platform.example");
    settings.port = 8080;
    settings.apiType = ApiNumber(1);
    settings.key = GbkText("secret");
    settings.cid = GbkText(orvek::testing::Gbk("现金"));
    settings.pid = GbkText("P01");
    ASSERT_EQ(SaveSettingsFile(path_, settings), SaveOutcome::kSaved);
    // A saved file is exactly one record long. The directory listing afterwards shows that only
    // the final file remains.
    EXPECT_EQ(fs::file_size(path_), 204u);
    const auto loaded = LoadSettingsFile(path_);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->host, settings.host);
    EXPECT_EQ(loaded->port, 8080u);
    EXPECT_EQ(loaded->apiType, ApiNumber(1));
    EXPECT_EQ(loaded->key, "secret");
    EXPECT_EQ(loaded->cid, settings.cid);
    EXPECT_EQ(loaded->pid, "P01");
    EXPECT_EQ(Entries(), std::vector<std::string>{"TestOrvek_pda.ini"});
}

TEST_F(SettingsFile, NewFileIsReadableByItsOwnerOnly) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows keeps access in the directory's access list, not in mode bits";
#endif
    // Under POSIX the new file gets only owner read and write bits, with nothing for group or
    // others.
    ASSERT_EQ(SaveSettingsFile(path_, SavedSettings{}), SaveOutcome::kSaved);
    EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(SettingsFile, WorksInADirectoryWithAChineseName) {
    // The u8 literal makes the path from UTF-8, so the directory name is not bound to the narrow
    // code page.
    const fs::path directory = dir_ / fs::path(u8"测试 目录");
    fs::create_directory(directory);
    SavedSettings settings;
    settings.pid = GbkText("P9");
    ASSERT_EQ(SaveSettingsFile(SettingsPath(directory), settings), SaveOutcome::kSaved);
    EXPECT_EQ(LoadSettingsFile(SettingsPath(directory))->pid, "P9");
}

TEST_F(SettingsFile, AnythingButExactly204BytesIsIgnored) {
    EXPECT_FALSE(LoadSettingsFile(path_));  // missing
    // Sizes on both sides of 204, plus empty, one byte and a page, are all refused, even though
    // any 204 bytes are accepted.
    for (std::size_t size : {0u, 1u, 203u, 205u, 4096u}) {
        WriteRaw(std::string(size, 'A'));
        EXPECT_FALSE(LoadSettingsFile(path_)) << size;
    }
    WriteRaw(std::string(204, 'A'));
    EXPECT_TRUE(LoadSettingsFile(path_));
    // A directory at the path loads as nothing rather than failing.
    EXPECT_FALSE(LoadSettingsFile(dir_.string()));  // a directory
}

TEST_F(SettingsFile, HandWrittenUtf8ChoiceSurvivesASave) {
    SavedSettings settings;
    SettingsRecord record = EncodeSettings(settings);
    // This is the lowest byte of the little-endian charset field at 72, so the stored charset
    // number becomes 1.
    record[72] = 1;
    WriteRaw(std::string(reinterpret_cast<const char*>(record.data()), record.size()));
    auto loaded = LoadSettingsFile(path_);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->useUtf8, CharsetNumber(1));
    loaded->pid = GbkText("P77");
    ASSERT_EQ(SaveSettingsFile(path_, *loaded), SaveOutcome::kSaved);
    const std::string saved = ReadRaw(path_);
    // The save keeps the hand-set charset choice and also writes the changed pid at its own
    // offset.
    EXPECT_EQ(saved[72], '\x01');
    EXPECT_EQ(saved.substr(172, 4), std::string("P77\0", 4));
}

TEST_F(SettingsFile, ReadOnlyFileIsLeftUntouched) {
    WriteRaw(std::string(204, 'R'));
    // With every write bit removed, the save reports kNotWritable. The original bytes stay as they
    // were and no temporary is left.
    fs::permissions(path_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(SaveSettingsFile(path_, SavedSettings{}), SaveOutcome::kNotWritable);
    EXPECT_EQ(ReadRaw(path_), std::string(204, 'R'));
    EXPECT_EQ(Entries(), std::vector<std::string>{"TestOrvek_pda.ini"});
}

TEST_F(SettingsFile, AFifoIsNeverOpened) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no FIFOs in its file system";
#else
    // Opening it for reading would wait for a writer for ever.
    ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
    EXPECT_FALSE(LoadSettingsFile(path_));
    EXPECT_EQ(SaveSettingsFile(path_, SavedSettings{}), SaveOutcome::kNotWritable);
    EXPECT_TRUE(fs::is_fifo(path_));
#endif
}

TEST_F(SettingsFile, WithoutRoomForATemporaryTheFileIsRewrittenInPlace) {
#ifdef _WIN32
    GTEST_SKIP() << "a name too long for a suffix makes a path beyond what Windows opens at all";
#endif
    // A name so long that no suffix fits stands for a directory where no new
    // file can be made (which root, running the tests, cannot be denied).
    const fs::path longName = dir_ / std::string(252, 'n');
    // The existing file is 300 bytes, so a size of 204 afterwards shows it was truncated and
    // rewritten, not appended to.
    std::ofstream(longName, std::ios::binary) << std::string(300, 'O');
    SavedSettings settings;
    settings.pid = GbkText("INPLACE");
    ASSERT_EQ(SaveSettingsFile(longName, settings), SaveOutcome::kSaved);
    EXPECT_EQ(fs::file_size(longName), 204u);
    EXPECT_EQ(LoadSettingsFile(longName)->pid, "INPLACE");
    // A count of one entry means no temporary or second file was made beside the long-named one.
    EXPECT_EQ(Entries().size(), 1u);
    // One that does not exist there cannot be made either: left alone, silently.
    EXPECT_EQ(SaveSettingsFile(dir_ / std::string(253, 'm'), settings), SaveOutcome::kNotWritable);
    EXPECT_EQ(Entries().size(), 1u);
}

TEST_F(SettingsFile, ASaveThatCannotBeWrittenSaysWhy) {
    // Each case prepares its own target when `make` is called. The cases run in turn in one
    // directory, each with its own name apart from the read-only file at `path_`.
    const struct {
        const char* label;
        std::function<fs::path()> make;
        std::string reason;  // UTF-8
    } cases[] = {
        {"read-only file",
         [&] {
             WriteRaw(std::string(204, 'R'));
             fs::permissions(path_, fs::perms::owner_read);
             return path_;
         },
         "文件是只读的 (read-only file)"},
        {"directory",
         [&] {
             fs::create_directory(dir_ / "as-folder");
             return dir_ / "as-folder";
         },
         "是一个文件夹 (a directory)"},
#ifndef _WIN32
        {"FIFO",
         [&] {
             mkfifo((dir_ / "fifo").c_str(), 0600);
             return dir_ / "fifo";
         },
         "不是普通文件 (not a regular file)"},
        {"name too long for a temporary", [&] { return dir_ / std::string(253, 'm'); }, "文件名太长 (name too long)"},
#endif
    };
    for (const auto& c : cases) {
        const fs::path path = c.make();
        EXPECT_EQ(SaveSettingsFile(path, SavedSettings{}), SaveOutcome::kNotWritable) << c.label;
        // NotWritableReason gives code page 936 text, which is converted to UTF-8 before comparing
        // with `reason`.
        EXPECT_EQ(GbkToUtf8Text(NotWritableReason(path)), c.reason) << c.label;
    }
}

TEST_F(SettingsFile, AFileThatIsNotARecordIsNotedAtStart) {
    // Only a file that exists and is not a valid record gets a note. A missing file or a 204-byte
    // file of any content gives an empty string.
    EXPECT_EQ(IgnoredSettingsNote(path_), "");  // none there
    WriteRaw(std::string(204, '\0'));
    EXPECT_EQ(IgnoredSettingsNote(path_), "");  // taken
    WriteRaw("host=10.0.0.1\r\n");            // opened in Notepad and saved as text
    // A short text file fails the size check. The note names the file and states the required size
    // of 204 bytes.
    EXPECT_EQ(GbkToUtf8Text(IgnoredSettingsNote(path_)), "TestOrvek_pda.ini 已忽略 (ignored): 不是 204 字节的配置文件");
}

TEST_F(SettingsFile, PathThatIsADirectoryIsLeftAlone) {
    // A directory at the settings path itself is refused and stays a directory after the save
    // attempt.
    fs::create_directory(path_);
    EXPECT_EQ(SaveSettingsFile(path_, SavedSettings{}), SaveOutcome::kNotWritable);
    EXPECT_TRUE(fs::is_directory(path_));
}

#ifndef _WIN32
// Saves with the process's file-size limit set to `limit` bytes, as a full
// disk would cut the write (as root, permissions cannot make it fail).
SaveOutcome SaveWithSizeLimit(const std::string& path, rlim_t limit) {
    // Exceeding RLIMIT_FSIZE raises SIGXFSZ, which would end the process by default. Ignoring it
    // turns the cut into a failed write that SaveSettingsFile can report.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = limit;
    // Only the soft limit is lowered, so the original limit can be restored afterwards without
    // privileges.
    setrlimit(RLIMIT_FSIZE, &small);
    const SaveOutcome outcome = SaveSettingsFile(path, SavedSettings{});
    // The limit is restored before the signal handler, so no write in between can run under the
    // small limit with the default handler.
    setrlimit(RLIMIT_FSIZE, &old);
    sigaction(SIGXFSZ, &previous, nullptr);
    return outcome;
}
#endif

TEST_F(SettingsFile, WriteCutOffAtAnyByteLeavesTheOldFileIntact) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no per-process file-size limit to cut a write with";
#else
    WriteRaw(std::string(204, 'O'));
    // Every limit from 0 to 203 cuts the save at a different byte. Each time the old 'O' file must
    // be whole and no temporary may remain.
    for (rlim_t limit = 0; limit < kSettingsRecordSize; ++limit) {
        EXPECT_EQ(SaveWithSizeLimit(path_, limit), SaveOutcome::kWriteFailed) << limit;
        ASSERT_EQ(ReadRaw(path_), std::string(204, 'O')) << limit;
        ASSERT_EQ(Entries(), std::vector<std::string>{"TestOrvek_pda.ini"}) << limit;  // no temporary left
    }
    // With room for exactly one record, the save succeeds.
    EXPECT_EQ(SaveWithSizeLimit(path_, kSettingsRecordSize), SaveOutcome::kSaved);
#endif
}

TEST_F(SettingsFile, FileHeldOpenElsewhereIsLeftAloneSilently) {
#ifndef _WIN32
    GTEST_SKIP() << "POSIX files have no share modes: another program cannot hold one against writing";
#else
    // Held against any writing (as an editor that locks it would), then held
    // for reading and writing but not for being replaced.
    for (const DWORD share : {DWORD{FILE_SHARE_READ}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE}}) {
        WriteRaw(std::string(204, 'H'));
        HANDLE holder = CreateFileW(fs::path(path_).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        EXPECT_EQ(SaveSettingsFile(path_, SavedSettings{}), SaveOutcome::kNotWritable) << share;
        // The handle is closed before the checks, so the final save below finds the file free.
        CloseHandle(holder);
        EXPECT_EQ(ReadRaw(path_), std::string(204, 'H')) << share;
        EXPECT_EQ(Entries(), std::vector<std::string>{"TestOrvek_pda.ini"}) << share;  // no temporary left
    }
    EXPECT_EQ(SaveSettingsFile(path_, SavedSettings{}), SaveOutcome::kSaved);
#endif
}

TEST(SettingsMessages, WriteFailureNamesThePath) {
    // The message is built in code page 936 and converted to UTF-8 here. A path with non-ASCII
    // characters must come through unchanged after the colon.
    EXPECT_EQ(orvek::testing::Utf8(SettingsWriteFailedMessage("/data/TestOrvek_pda.ini")),
              "配置保存失败:/data/TestOrvek_pda.ini");
    EXPECT_EQ(orvek::testing::Utf8(SettingsWriteFailedMessage(fs::path(u8"/目录/TestOrvek_pda.ini"))),
              "配置保存失败:/目录/TestOrvek_pda.ini");
}

TEST_F(SettingsFile, RandomRecordsLoadWithinTheFields) {
    // The fixed seed makes the 500 records the same on every run. Each step is a linear
    // congruential update, and its top byte becomes the next record byte.
    std::uint32_t seed = 2024;
    for (int round = 0; round < 500; ++round) {
        std::string bytes(204, '\0');
        for (char& b : bytes) {
            seed = seed * 1664525u + 1013904223u;
            b = static_cast<char>(seed >> 24);
        }
        WriteRaw(bytes);
        const auto loaded = LoadSettingsFile(path_);
        ASSERT_TRUE(loaded);
        EXPECT_LE(loaded->host.size(), 64u);
        EXPECT_LE(loaded->key.size(), 64u);
        EXPECT_LE(loaded->cid.size(), 32u);
        EXPECT_LE(loaded->pid.size(), 32u);
        // Loading never keeps a zero byte inside the host.
        EXPECT_EQ(loaded->host.bytes().find('\0'), std::string::npos);
        EXPECT_TRUE(ToInt(loaded->apiType) >= 0 && ToInt(loaded->apiType) <= 2);
        // The host is what the field holds up to its first zero byte.
        EXPECT_EQ(bytes.compare(0, loaded->host.size(), loaded->host.bytes()), 0);
        // And it saves back to a file that loads the same, up to the form's limit.
        ASSERT_EQ(SaveSettingsFile(path_, *loaded), SaveOutcome::kSaved);
        // A key reloaded after a save may be shorter than the loaded one, never longer than 62
        // bytes, and always a prefix of it.
        const std::string key = LoadSettingsFile(path_)->key.bytes();
        EXPECT_EQ(loaded->key.bytes().compare(0, key.size(), key), 0);
        EXPECT_LE(key.size(), 62u);
    }
}

TEST_F(SettingsFile, SymbolicLinkIsFollowedAndSavedThrough) {
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links on Windows need a privilege that a tester's account lacks";
#endif
    const std::string real = (dir_ / "real.ini").string();
    std::ofstream(real, std::ios::binary) << std::string(204, 'L');
    // `path_` becomes a link to real.ini. The save must write through it and leave the link in
    // place.
    fs::create_symlink(real, path_);
    SavedSettings settings;
    settings.pid = GbkText("LINKED");
    ASSERT_EQ(SaveSettingsFile(path_, settings), SaveOutcome::kSaved);
    EXPECT_TRUE(fs::is_symlink(path_));
    EXPECT_EQ(LoadSettingsFile(real)->pid, "LINKED");
}

TEST(ExecutableDirectory, IsWhereThisProgramLies) {
    const fs::path directory = ExecutableDirectory();
    // The directory must be non-empty and must hold this test binary under its platform name.
    ASSERT_FALSE(directory.empty());
#ifdef _WIN32
    EXPECT_TRUE(fs::exists(directory / "settings_test.exe"));
#else
    EXPECT_TRUE(fs::exists(directory / "settings_test"));
#endif
}

TEST(SettingsMessages, SavedMessageNamesTheFile) {
    EXPECT_EQ(orvek::testing::Utf8(kSettingsSavedMessage), "配置已保存:TestOrvek_pda.ini");
}

TEST_F(SettingsFile, WindowStateRoundTripsBesideTheRecordWithoutTouchingIt) {
    // The window-state file sits in the same directory under its own name, and saving it must not
    // create the settings record.
    const fs::path statePath = WindowStatePath(dir_);
    EXPECT_EQ(statePath.filename(), "TestOrvek_window.ini");
    // A missing state file loads as default values, with empty folders.
    EXPECT_TRUE(LoadWindowState(statePath).payloadFolder.empty());  // none yet

    WindowState state;
    state.payloadFolder = "/home/qa/\xe7\x94\xa8\xe4\xbe\x8b";  // 用例
    state.exchangeFolder = "/tmp/x=y";
    state.setFolder = "sets";
    ASSERT_TRUE(SaveWindowState(statePath, state));
    const WindowState read = LoadWindowState(statePath);
    EXPECT_EQ(read.payloadFolder, state.payloadFolder);
    EXPECT_EQ(read.exchangeFolder, state.exchangeFolder);
    EXPECT_EQ(read.setFolder, state.setFolder);
    EXPECT_FALSE(fs::exists(path_));  // the settings record is another file

    // Hand-made files: CR LF lines, unknown names, a line without '='.
    WriteRawTo(statePath, "junk\r\nother=1\r\npayloadFolder=C:\\cases\r\n");
    EXPECT_EQ(LoadWindowState(statePath).payloadFolder, "C:\\cases");
    // A name with a line break is not written, so it cannot add a line.
    state.payloadFolder = "a\nexchangeFolder=/evil";
    state.exchangeFolder.clear();
    ASSERT_TRUE(SaveWindowState(statePath, state));
    EXPECT_EQ(LoadWindowState(statePath).exchangeFolder, "");
    // Saving into a directory that does not exist returns false.
    EXPECT_FALSE(SaveWindowState(dir_ / "no-such-dir" / "w.ini", state));

    // The journal's retention: a million exchanges and no age limit unless
    // the file says otherwise; what is not a whole number in range keeps the default.
    EXPECT_EQ(WindowState{}.journalKeep, 1'000'000);
    const struct {
        const char* lines;
        std::int64_t keep;
        int days;
    } retention[] = {
        {"journalKeep=5000\njournalDays=30\n", 5000, 30},
        {"journalKeep=0\njournalDays=-1\n", 1'000'000, 0},
        {"journalKeep=many\njournalDays=99999999999999\n", 1'000'000, 0},
    };
    for (const auto& r : retention) {
        WriteRawTo(statePath, r.lines);
        EXPECT_EQ(LoadWindowState(statePath).journalKeep, r.keep) << r.lines;
        EXPECT_EQ(LoadWindowState(statePath).journalDays, r.days) << r.lines;
    }
}

}  // namespace
