// Helpers shared by the compound file tests: building a tree of elements from a
// description, dumping a tree back, and running peer programs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "storage/CompoundFile.h"
#include "support/TempFolder.h"

namespace storagetest
{

// A fresh folder removed at the end of the test.
struct TempDir : vxtest::TempFolder {
    TempDir() : vxtest::TempFolder("vx-storage") {}
};

// A tree: paths with '/' between levels. Streams map to their bytes; storages are listed in
// `storages` (parents of streams need not be listed).
struct Tree {
    std::map<std::string, std::string> streams;
    std::vector<std::string> storages;
};

// Deterministic bytes for a stream.
std::string patternBytes(size_t size, uint32_t seed);

// Writes the tree into a storage (creating sub-storages as needed).
void writeTree(IStorage* root, const Tree& tree);
// Reads every stream and storage below a storage. Storages are listed with a trailing '/'.
std::map<std::string, std::string> dumpTree(IStorage* root);
// What dumpTree gives for a tree written by writeTree.
std::map<std::string, std::string> expectedDump(const Tree& tree);

// The tree with thousands of streams, sizes on both sides of the mini-stream cutoff, an empty
// stream, deep nesting and 31-character names.
Tree bigTree();

// Compares two dumps and describes the first differences by path and size (never the bytes).
::testing::AssertionResult sameTree(const std::map<std::string, std::string>& actual,
                                    const std::map<std::string, std::string>& expected);

uint32_t crc32(const std::string& bytes);

// Runs a shell command; returns its exit status and puts its standard output in out.
int run(const std::string& command, std::string* out = nullptr);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

} // namespace storagetest
