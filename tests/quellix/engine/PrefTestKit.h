// A fresh program folder for every preferences test: <temp>/prog/bin is the program's folder, so
// "SETTINGS.PRF" and the preference folders land in <temp>/prog.
#pragma once

#include "quellix/engine/AQuellixPrefFile.h"
#include "storage/CompoundFile.h"
#include "support/TempFolder.h"
#include "vxutil/AArchive.h"
#include "vxutil/AComPtr.h"
#include "win/WinPath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// Tests reach the preferences through two globals, the program folder and gCorePref. The fixture
// sets the first before each test and resets both afterwards, so nothing carries over to the next
// test.
class PrefTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_folder.emplace("quellix-prefs");
        m_root = m_folder->path();
        // The folder has to exist on disk before it is announced as the program folder.
        fs::create_directories(programDir());
        vxSetProgramFolder(programDir().string());
    }
    void TearDown() override
    {
        // A test may have pointed this at a local object and returned early from a failed ASSERT,
        // so the pointer could outlive its object. The folder is deleted last, once neither global
        // refers to the test any more.
        gCorePref = nullptr;
        vxSetProgramFolder(std::string());
        m_folder.reset();
    }

    fs::path programDir() const { return m_root / "prog" / "bin"; }
    fs::path parentDir() const { return m_root / "prog"; }
    fs::path prefPath() const { return parentDir() / "SETTINGS.PRF"; }

    // A file that can't be opened gives an empty vector, the same as a file of no bytes; a test
    // that cares about the difference must check for existence itself.
    static std::vector<uint8_t> readFile(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Truncates first, so a shorter content leaves no tail of the old one behind.
    static void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // The bytes of a stream of a compound file ("Storage/Stream" for a stream in a storage);
    // empty when it cannot be read.
    static std::vector<uint8_t> streamBytes(const fs::path& file, const std::string& path)
    {
        std::vector<uint8_t> out;
        AComPtr<IStorage> root;
        if (FAILED(StgOpenStorage(file.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                                  root.put())))
            return out;
        // A borrowed pointer: root, or sub once a storage is opened, holds the reference, and both
        // are declared before the stream so that they are released after it.
        IStorage* parent = root.get();
        AComPtr<IStorage> sub;
        std::string name = path;
        // Only the first slash splits the path, so one level of storage is supported: "Store/Data"
        // opens storage "Store" and then stream "Data".
        if (auto slash = path.find('/'); slash != std::string::npos) {
            if (FAILED(root->OpenStorage(path.substr(0, slash).c_str(), nullptr,
                                         STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, sub.put())))
                return out;
            parent = sub.get();
            name = path.substr(slash + 1);
        }
        AComPtr<IStream> stream;
        if (SUCCEEDED(parent->OpenStream(name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                                         stream.put()))) {
            uint8_t buf[4096];
            ULONG got = 0;
            // Reads in pieces of up to 4096 bytes until a read succeeds with nothing, which marks
            // the end. A failed read also ends the loop and keeps what was gathered so far.
            while (SUCCEEDED(stream->Read(buf, sizeof buf, &got)) && got > 0)
                out.insert(out.end(), buf, buf + got);
        }
        return out;
    }

    // Writes a compound file holding the given streams ("Storage/Stream" inside a storage).
    static void writeCompound(const fs::path& file,
                              const std::vector<std::pair<std::string, std::vector<uint8_t>>>& streams)
    {
        AComPtr<IStorage> root;
        // A failed ASSERT returns from this helper only, so the calling test goes on unless it
        // checks for fatal failures.
        ASSERT_TRUE(SUCCEEDED(StgCreateDocfile(
            file.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_TRANSACTED, 0,
            root.put())));
        for (const auto& [path, bytes] : streams) {
            IStorage* parent = root.get();
            AComPtr<IStorage> sub;
            std::string name = path;
            if (auto slash = path.find('/'); slash != std::string::npos) {
                // The storage is created anew for each entry that names one, not looked up among
                // those made by earlier entries.
                ASSERT_TRUE(SUCCEEDED(root->CreateStorage(path.substr(0, slash).c_str(),
                                                          STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                                                          0, 0, sub.put())));
                parent = sub.get();
                name = path.substr(slash + 1);
            }
            AComPtr<IStream> stream;
            ASSERT_TRUE(SUCCEEDED(parent->CreateStream(
                name.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, stream.put())));
            ULONG written = 0;
            ASSERT_TRUE(SUCCEEDED(stream->Write(bytes.data(), ULONG(bytes.size()), &written)));
            stream.reset(); // the stream is closed before its storage commits
            if (sub)
                sub->Commit(STGC_DEFAULT);
        }
        // The root is opened as transacted, so its commit comes last: committing a storage hands
        // its changes to the root, and only this step puts them in the file.
        ASSERT_TRUE(SUCCEEDED(root->Commit(STGC_DEFAULT)));
    }

    // Optional so that the folder is made in SetUp and removed at a chosen point of TearDown, not
    // whenever the fixture object is destroyed.
    std::optional<vxtest::TempFolder> m_folder;
    fs::path m_root;
};
