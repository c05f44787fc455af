// Archives of the real tools that authors and users have (Info-ZIP, libarchive, 7-Zip, Python) are
// read by our reader, and archives we write pass their checks.
#include "contract/zip_archive.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "support/paths.h"

namespace {

namespace fs = std::filesystem;

// Passed to read() as its byte limit where the whole entry is wanted; the other limit used below
// is 7 bytes.
constexpr std::size_t ALL = std::numeric_limits<std::size_t>::max();
const std::string UNICODE_NAME = "gr\xC3\xBCn.txt";                           // grün.txt
// UTF-8 writes ü as the two bytes C3 BC. CP437 gives each byte a character of its own: C3 is ├ (E2
// 94 9C in UTF-8) and BC is ╝ (E2 95 9D). An entry whose name is not marked as UTF-8 is therefore
// expected under this name.
const std::string UNICODE_NAME_AS_CP437 = "gr\xE2\x94\x9C\xE2\x95\x9Dn.txt";  // the same bytes read as CP437

// Owns one fresh folder and removes it with all its content at the end of the scope. Copying is
// deleted because two owners would both remove the same folder.
class TempDir {
public:
    TempDir() {
        // mkdtemp needs the six X at the end and overwrites them in place, so the pattern has to
        // be a writable string; afterwards it holds the real path.
        std::string pattern = (fs::temp_directory_path() / "zip-interop-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        // The error_code overload keeps remove_all from throwing. An exception leaving a
        // destructor would end the whole test program.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::string quote(const std::string& s) {
    std::string out = "'";
    // Between single quotes the shell takes every character literally except the quote itself.
    // That one closes the string, adds an escaped quote and opens it again: it's becomes
    // 'it'\''s'.
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string quote(const fs::path& p) { return quote(p.string()); }

// Runs a fixed command through the shell in a UTF-8 locale, so that every tool treats names alike.
int run(const std::string& command) {
    // The parentheses make a subshell, so the redirection silences every part of a command such as
    // "cd ... && zip ... | cat". The export matters for the same reason: an assignment put before
    // the command would reach only its first part.
    const int status = std::system(("(LC_ALL=C.UTF-8; export LC_ALL; " + command + ") >/dev/null 2>&1").c_str());
    // A status without a normal exit becomes -1, which cannot be mistaken for an exit code of 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Returns what one command prints. The locale assignment stands directly before the command, so it
// applies to a single simple command, unlike in run(). The exit status is not passed on and a
// failed popen gives an empty string, so callers judge by the text alone.
std::string capture(const std::string& command) {
    std::string out;
    FILE* pipe = popen(("LC_ALL=C.UTF-8 " + command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// ASSERT_EQ needs a function returning void, and it returns from this helper only: the failure is
// recorded, but the calling test goes on.
void require_tool(const char* name) {
    ASSERT_EQ(run(std::string("command -v ") + name), 0) << name << " is missing; scripts/install-deps.sh installs it";
}

void write_file(const fs::path& path, const std::string& bytes) {
    // Names such as icons/logo.svg need their folder first; for a folder that exists already this
    // does nothing.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Covers the content that archivers treat differently: repetitive text, no bytes at all, a single
// byte, noise, a file in a subfolder and a non-ASCII name. The map keeps the names sorted, so each
// loop over it meets the files in the same order.
std::map<std::string, std::string> sample_files() {
    std::string text;
    // Repeats after 50 lines and so compresses well. That matters because a tool may store an
    // entry that would not shrink; only this file is sure to show the requested method.
    for (int i = 0; text.size() < 20000; ++i) text += "entry line " + std::to_string(i % 50) + ", repeated\n";
    std::string noise;
    // A fixed seed gives the same bytes on every run, and unsigned arithmetic wraps at 2^32 by
    // definition. The first state is 3554416254, whose top byte is 211. The top byte is taken
    // because the low bits of such a generator repeat after a short period.
    std::uint32_t state = 12345;
    for (int i = 0; i < 3000; ++i) {
        state = state * 1103515245u + 12345u;
        noise.push_back(static_cast<char>(state >> 24));
    }
    return {{"a.txt", text},
            {"empty.txt", ""},
            {"one.txt", "x"},
            {"bin.dat", noise},
            {"icons/logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1 1\"/>\n"},
            {UNICODE_NAME, "\xC3\xBC"}};
}

// What becomes of the file with the non-ASCII name: skip leaves it out of the archive and the
// checks, utf8 expects it under its own name, cp437 under the misread one.
enum class Unicode { skip, utf8, cp437 };

// One way of calling one tool. The label names the case in failure messages, and the tool is
// looked up before the command runs.
struct ToolCase {
    const char* label;
    const char* tool;
    const char* command;  // {out} and {files} are filled in; runs inside the source folder
    Unicode unicode;
    std::uint16_t method;  // the method of the compressible text file
};

// "METHOD:stream" writes through a pipe-like object, so that entries get data descriptors.
const char* const PYTHON_WRITER = R"(import sys, zipfile
class Unseekable:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
out, mode = sys.argv[1], sys.argv[2].split(":")
with open(out, "wb") as f:
    target = Unseekable(f) if mode[1:] == ["stream"] else f
    with zipfile.ZipFile(target, "w", compression=getattr(zipfile, mode[0])) as z:
        for name in sys.argv[3:]:
            z.write(name, arcname=name)
)";

// Each case packs the same source files with another tool or method, then looks up every file by
// name and compares its bytes with the original.
TEST(ZipInterop, ReadsArchivesOfRealTools) {
    const ToolCase cases[] = {
        {"zip stored", "zip", "zip -q -X -0 {out} {files}", Unicode::cp437, 0},
        {"zip deflate", "zip", "zip -q -X -9 {out} {files}", Unicode::cp437, 8},
        {"zip bzip2", "zip", "zip -q -X -Z bzip2 {out} {files}", Unicode::cp437, 12},
        {"zip streamed", "zip", "zip -q -X -9 - {files} | cat > {out}", Unicode::cp437, 8},
        {"bsdtar store", "bsdtar", "bsdtar --format zip --options zip:compression=store -cf {out} {files}",
         Unicode::skip, 0},
        {"bsdtar deflate", "bsdtar", "bsdtar --format zip --options zip:compression=deflate -cf {out} {files}",
         Unicode::skip, 8},
        {"7z copy", "7z", "7z a -tzip -mm=Copy -mcu=on {out} {files}", Unicode::utf8, 0},
        {"7z deflate", "7z", "7z a -tzip -mm=Deflate -mcu=on {out} {files}", Unicode::utf8, 8},
        {"7z bzip2", "7z", "7z a -tzip -mm=BZip2 -mcu=on {out} {files}", Unicode::utf8, 12},
        {"7z lzma", "7z", "7z a -tzip -mm=LZMA -mcu=on {out} {files}", Unicode::utf8, 14},
        {"python stored", "python3", "python3 {script} {out} ZIP_STORED {files}", Unicode::utf8, 0},
        {"python deflate", "python3", "python3 {script} {out} ZIP_DEFLATED {files}", Unicode::utf8, 8},
        {"python bzip2", "python3", "python3 {script} {out} ZIP_BZIP2 {files}", Unicode::utf8, 12},
        {"python lzma", "python3", "python3 {script} {out} ZIP_LZMA {files}", Unicode::utf8, 14},
        {"python streamed", "python3", "python3 {script} {out} ZIP_DEFLATED:stream {files}", Unicode::utf8, 8},
        {"python streamed lzma", "python3", "python3 {script} {out} ZIP_LZMA:stream {files}", Unicode::utf8, 14},
    };
    const TempDir temp;
    const fs::path source = temp.path() / "source";
    const auto files = sample_files();
    for (const auto& [name, bytes] : files) write_file(source / name, bytes);
    const fs::path script = temp.path() / "write_zip.py";
    write_file(script, PYTHON_WRITER);

    int number = 0;
    for (const ToolCase& c : cases) {
        SCOPED_TRACE(c.label);
        require_tool(c.tool);
        // A new name for each case: zip and 7z add to an archive that already exists, so a reused
        // path would mix the output of several cases.
        const fs::path out = temp.path() / ("out" + std::to_string(++number) + ".zip");
        std::string file_list;
        for (const auto& [name, bytes] : files) {
            if (name == UNICODE_NAME && c.unicode == Unicode::skip) continue;
            file_list += " " + quote(name);
        }
        std::string command = c.command;
        // Replaces the first occurrence only. The key must be present, since replace() throws when
        // find() returned npos; {script}, which only the Python commands contain, is therefore
        // looked for first.
        const auto fill = [&](const std::string& key, const std::string& value) {
            command.replace(command.find(key), key.size(), value);
        };
        fill("{out}", quote(out));
        // Each name was added with a space before it, so the first character is dropped.
        fill("{files}", file_list.substr(1));
        if (command.find("{script}") != std::string::npos) fill("{script}", quote(script));
        // Packing from inside the source folder stores names like a.txt and icons/logo.svg,
        // without the path of the temporary folder.
        ASSERT_EQ(run("cd " + quote(source) + " && " + command), 0) << command;

        const std::string body = test_support::read_file(out);
        try {
            const contract::zip_archive::Reader reader(body);
            // The lookups below find missing files; this count finds surplus ones.
            std::size_t files_seen = 0;
            for (const auto& entry : reader.entries()) {
                if (!entry.name.empty() && entry.name.back() == '/') continue;  // a folder entry
                ++files_seen;
            }
            for (const auto& [name, bytes] : files) {
                if (name == UNICODE_NAME && c.unicode == Unicode::skip) continue;
                const std::string stored_name =
                    name == UNICODE_NAME && c.unicode == Unicode::cp437 ? UNICODE_NAME_AS_CP437 : name;
                const contract::zip_archive::Entry* entry = reader.find(stored_name);
                ASSERT_NE(entry, nullptr) << stored_name;
                EXPECT_EQ(reader.read(*entry, ALL), bytes) << stored_name;
                // A short limit must give exactly the beginning of the file. For empty.txt and
                // one.txt, which are shorter than 7 bytes, that is still the whole content.
                EXPECT_EQ(reader.read(*entry, 7), bytes.substr(0, 7)) << stored_name;
            }
            ASSERT_NE(reader.find("a.txt"), nullptr);
            EXPECT_EQ(reader.find("a.txt")->method, c.method);
            // Of the six sample files the bsdtar cases pack five.
            EXPECT_EQ(files_seen, files.size() - (c.unicode == Unicode::skip ? 1 : 0));
        } catch (const contract::zip_archive::ArchiveError& e) {
            // Caught here, a refusal fails only its own case and the remaining tools are still
            // tried.
            ADD_FAILURE() << "our reader refused it: " << e.what();
        }
    }
}

// testzip() reads every entry, compares its CRC and returns None if all match. A failed assert
// ends the script before it prints, so the comparison of its output fails too.
const char* const PYTHON_CHECKER = R"(import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None
    for info in z.infolist():
        print(info.filename, info.compress_type, oct(info.external_attr >> 16), info.create_system, sep="|")
)";

// The opposite direction: one archive from write_stored() goes through the integrity checks of
// four tools, then its metadata is compared, and finally it is extracted and compared file by
// file.
TEST(ZipInterop, RealToolsAcceptArchivesWeWrite) {
    for (const char* tool : {"unzip", "bsdtar", "python3", "7z"}) require_tool(tool);
    const TempDir temp;
    const auto files = sample_files();
    std::vector<contract::zip_archive::NewEntry> entries;
    for (const auto& [name, bytes] : files) entries.push_back({name, bytes});
    const fs::path archive = temp.path() / "ours.zip";
    // ZIP keeps the time in steps of two seconds, so an even value is needed: 58 is stored as 29
    // and comes back as 58, while 59 could not.
    write_file(archive, contract::zip_archive::write_stored(entries, {2024, 2, 29, 23, 59, 58}));
    const fs::path checker = temp.path() / "check_zip.py";
    write_file(checker, PYTHON_CHECKER);

    EXPECT_EQ(run("unzip -t " + quote(archive)), 0);
    EXPECT_EQ(run("bsdtar -tf " + quote(archive)), 0);
    EXPECT_EQ(run("7z t " + quote(archive)), 0);

    std::string expected;
    // Per entry: name, method 0 (stored), permissions and system 3 (Unix), as in
    // "a.txt|0|0o600|3". The script lists entries in archive order, so this also checks that they
    // were written in the order given.
    for (const auto& [name, bytes] : files) expected += name + "|0|0o600|3\n";
    EXPECT_EQ(capture("python3 " + quote(checker) + " " + quote(archive)), expected);

    // Extracted by Info-ZIP: same bytes, owner-only permissions, the stored time.
    const fs::path extracted = temp.path() / "extracted";
    ASSERT_EQ(run("unzip -q " + quote(archive) + " -d " + quote(extracted)), 0);
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        EXPECT_EQ(test_support::read_file(extracted / name), bytes);
        struct stat info {};
        ASSERT_EQ(::stat((extracted / name).c_str(), &info), 0);
        // The mask drops the file type bits and leaves the permissions with the setuid, setgid and
        // sticky bits.
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        const std::time_t modified = info.st_mtime;
        // The ZIP time carries no zone and unzip takes it as local time. Comparing local fields
        // makes the test hold in any time zone; tm_year counts from 1900 and tm_mon from 0.
        std::tm local{};
        localtime_r(&modified, &local);
        EXPECT_EQ(local.tm_year + 1900, 2024);
        EXPECT_EQ(local.tm_mon + 1, 2);
        EXPECT_EQ(local.tm_mday, 29);
        EXPECT_EQ(local.tm_hour, 23);
        EXPECT_EQ(local.tm_min, 59);
        EXPECT_EQ(local.tm_sec, 58);
    }
}

}  // namespace
