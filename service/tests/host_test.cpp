/*
 * Runs the host file helpers on real files inside a temporary folder that each test makes for
 * itself. Writes go through write_atomic, and the results come back through slurp, mode_of or a
 * directory listing, so content, permissions and leftover files are checked as the system sees
 * them. Failures are compared with the system's own wording and error number.
 */
#include "host.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "testing.hpp"

namespace tb::service::host::imp {
namespace {
namespace fs = std::filesystem;

mode_t mode_of(const fs::path& p) {
    struct stat st;
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    // The mask drops the file type bits and keeps the permission, setuid, setgid and sticky bits:
    // a regular file's 0100600 becomes 0600.
    return st.st_mode & 07777;
}

std::string slurp(const fs::path& p) {
    auto bytes = read(p).value();
    return std::string(bytes.begin(), bytes.end());
}

TEST(HostWriteAtomic, ReplacesContentPrivatelyAndLeavesNoTemporary) {
    testing::TempDir dir;
    auto file = dir.path() / "vault.bin";
    {
        // The old text is longer than "new", so writing over it without truncating would leave a
        // tail. The 0644 set next differs from the expected 0600, so a mode carried over from the
        // old file would show.
        std::ofstream(file) << "old content that is longer";
        fs::permissions(file, fs::perms(0644));
    }
    ASSERT_TRUE(write_atomic(file, std::string_view("new")));
    EXPECT_EQ(slurp(file), "new");
    EXPECT_EQ(mode_of(file), 0600u);

    ASSERT_TRUE(write_atomic(dir.path() / "noext", std::string_view("x")));
    EXPECT_EQ(slurp(dir.path() / "noext"), "x");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    // A directory iterator gives entries in no specified order, so the names are sorted before
    // comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"noext", "vault.bin"}));
}

TEST(HostWriteAtomic, FailedRenameKeepsTargetAndTemporary) {
    testing::TempDir dir;
    // A folder in the target's place makes the rename fail.
    auto target = dir.path() / "vault.bin";
    fs::create_directory(target);
    fs::create_directory(target / "inside");
    auto r = write_atomic(target, std::string_view("new"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), "error");
    EXPECT_NE(r.error().chained().find("(os error"), std::string::npos) << r.error().chained();
    EXPECT_TRUE(fs::is_directory(target));
    // The temporary sibling "vault.tmp" and 8 hex digits keeps the new bytes.
    std::optional<fs::path> temp;
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().filename().string().starts_with("vault.tmp")) temp = e.path();
    ASSERT_TRUE(temp);
    // 9 characters of "vault.tmp" plus 8 digits make 17.
    EXPECT_EQ(temp->filename().string().size(), 17u);
    EXPECT_EQ(slurp(*temp), "new");
}

TEST(HostFiles, ReadExistsRemove) {
    testing::TempDir dir;
    auto missing = dir.path() / "missing";
    EXPECT_FALSE(imp::exists(missing));
    auto r = read(missing);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().chained(), "No such file or directory (os error 2)");
    imp::remove(missing);  // ignored

    auto file = dir.path() / "f";
    ASSERT_TRUE(write_atomic(file, std::string_view("abc")));
    EXPECT_TRUE(imp::exists(file));
    imp::remove(file);
    EXPECT_FALSE(imp::exists(file));
}

TEST(HostFiles, ReadsWholeFilesWhateverTheirSizeSays) {
    testing::TempDir dir;
    // The sizes cover an empty file, one byte, both sides of 64 KiB, and 1 MiB plus 3 bytes.
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{65535}, std::size_t{65536},
                          std::size_t{65537}, (std::size_t{1} << 20) + 3}) {
        std::string text(n, '\0');
        // The pattern repeats after 23 bytes, which doesn't divide 65536: byte 65536 is 'j' (65536
        // mod 23 is 9), not 'a'. A 64 KiB block lost or read twice therefore changes the text.
        for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>('a' + i % 23);
        auto file = dir.path() / "f";
        ASSERT_TRUE(write_atomic(file, std::string_view(text)));
        EXPECT_EQ(slurp(file), text) << n;
    }
    // A file whose size the system gives as 0 is read to its end all the same.
    const std::string status = slurp("/proc/self/status");
    EXPECT_TRUE(status.starts_with("Name:")) << status;
    EXPECT_NE(status.find("VmHWM:"), std::string::npos);
    // A folder is no file.
    EXPECT_FALSE(read(dir.path()));
}

TEST(HostMakeDirs, CreatesPrivateFoldersAndAcceptsExistingOnes) {
    testing::TempDir dir;
    auto deep = dir.path() / "a" / "b" / "c";
    ASSERT_TRUE(make_dirs(deep));
    EXPECT_EQ(mode_of(dir.path() / "a"), 0700u);
    EXPECT_EQ(mode_of(deep), 0700u);
    EXPECT_TRUE(make_dirs(deep));
    EXPECT_TRUE(make_dirs(deep / ""));  // trailing slash
    // An empty path names nothing to create and counts as success.
    EXPECT_TRUE(make_dirs(""));

    // An existing folder keeps its mode: it may be shared by other programs.
    fs::permissions(dir.path() / "a", fs::perms(0755));
    EXPECT_TRUE(make_dirs(dir.path() / "a"));
    EXPECT_EQ(mode_of(dir.path() / "a"), 0755u);

    ASSERT_TRUE(write_atomic(dir.path() / "file", std::string_view("x")));
    // A parent that is a regular file can't hold a folder, so the error is the system's ENOTDIR,
    // 20.
    auto under_file = make_dirs(dir.path() / "file" / "sub");
    ASSERT_FALSE(under_file);
    EXPECT_EQ(under_file.error().chained(), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace tb::service::host::imp
