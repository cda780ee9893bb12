// vxrc: the build step of vx_resources. It parses a module's resource scripts strictly, checks
// every image file they name, and writes a C++ source that embeds the scripts and images and
// registers them under the module's name. Any error is printed as "<file>:<line>: <what>" and
// fails the build.
//
//   vxrc --module <name> --out <source.cpp> [--depfile <file.d>] <script.vxr>...
#include "ui/resources/AResourceScript.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Copies the raw bytes without translation. An empty file counts as a success with an empty *out;
// false means the file could not be opened or the read broke off.
bool readFile(const std::string& path, std::string* out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Keeps the trailing slash so that an image path can be appended directly: "res/app.vxr" gives
// "res/", while "app.vxr" gives an empty string and leaves the image path relative to the current
// folder.
std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Makes a quoted C++ literal. A bare quote or backslash in a name would end or change the literal
// in the generated source, so a\b is written as "a\\b".
std::string cString(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string depEscape(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == ' ' || c == '#' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

struct Embedded {
    std::string name;
    std::string bytes;
};

} // namespace

int main(int argc, char** argv)
{
    std::string module, outPath, depPath;
    std::vector<std::string> scripts;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option given last, without its value, fails the i + 1 test; as it starts with '-', it
        // then lands in the unknown-argument branch and ends with exit code 2.
        if ((arg == "--module" || arg == "--out" || arg == "--depfile") && i + 1 < argc) {
            (arg == "--module" ? module : arg == "--out" ? outPath : depPath) = argv[++i];
        } else if (!arg.empty() && arg[0] != '-') {
            scripts.push_back(arg);
        } else {
            std::fprintf(stderr, "vxrc: unknown argument %s\n", arg.c_str());
            return 2;
        }
    }
    if (module.empty() || outPath.empty()) {
        std::fprintf(stderr,
                     "usage: vxrc --module <name> --out <source.cpp> [--depfile <file.d>] <script>...\n");
        return 2;
    }

    ui::AResourceScript all;
    std::vector<Embedded> files;
    std::vector<std::string> inputs;
    for (const std::string& script : scripts) {
        std::string text;
        if (!readFile(script, &text)) {
            std::fprintf(stderr, "%s: cannot read the resource script\n", script.c_str());
            return 1;
        }
        inputs.push_back(script);
        // The scripts are all parsed into the one `all`, so this marks where the current script's
        // images begin. Without it a later script would look for the earlier images again, under
        // its own folder.
        const size_t imagesBefore = all.images.size();
        std::string error;
        if (!ui::parseResourceScript(text, script, &all, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        files.push_back({script, text});
        for (size_t i = imagesBefore; i < all.images.size(); ++i) {
            const ui::AImageResource& img = all.images[i];
            const std::string path = folderOf(script) + img.path;
            std::string bytes;
            if (!readFile(path, &bytes)) {
                std::fprintf(stderr, "%s: cannot read the image file \"%s\"\n", img.origin.text().c_str(),
                             img.path.c_str());
                return 1;
            }
            int w = 0, h = 0;
            if (!ui::checkResourceImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &w, &h,
                                        &error)) {
                std::fprintf(stderr, "%s: %s: %s\n", img.origin.text().c_str(), img.path.c_str(),
                             error.c_str());
                return 1;
            }
            // Needs the w and h that checkResourceImage has just filled in. The last valid
            // position is (w - 1, h - 1): a 32 x 32 cursor accepts (31, 31) and refuses (32, 0).
            if (img.kind == ui::AImageResource::kCursor && (img.hotX >= w || img.hotY >= h)) {
                std::fprintf(stderr, "%s: the hot spot (%d, %d) lies outside the %d x %d cursor\n",
                             img.origin.text().c_str(), img.hotX, img.hotY, w, h);
                return 1;
            }
            inputs.push_back(path);
            // The script's name is part of the key, as in "res/app.vxr:logo.png", which keeps
            // images of the same name from two scripts apart.
            files.push_back({script + ":" + img.path, bytes});
        }
    }

    // The source is built in memory and the output file is opened only after the inputs have
    // passed, so a rejected script or image leaves an earlier output untouched.
    std::ostringstream src;
    src << "// The resources of module \"" << module << "\", embedded by vxrc; generated, not edited.\n";
    src << "#include \"ui/resources/AResources.h\"\n\nnamespace\n{\n";
    for (size_t i = 0; i < files.size(); ++i) {
        src << "const unsigned char file" << i << "[] = {";
        const std::string& b = files[i].bytes;
        for (size_t k = 0; k < b.size(); ++k)
            src << (k % 24 == 0 ? "\n    " : "") << unsigned(static_cast<unsigned char>(b[k])) << ",";
        // An array needs at least one initializer here, so an empty file gets a filler byte; the
        // size registered for it stays 0.
        if (b.empty())
            src << "0";
        src << "\n};\n";
    }
    src << "const ui::AEmbeddedFile files[] = {\n";
    for (size_t i = 0; i < files.size(); ++i)
        src << "    {" << cString(files[i].name) << ", file" << i << ", " << files[i].bytes.size() << "},\n";
    if (files.empty())
        src << "    {\"\", nullptr, 0},\n";
    src << "};\nconst ui::AResourceRegistration registration(" << cString(module) << ", files, "
        << files.size() << ");\n} // namespace\n";

    std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
    out << src.str();
    if (!out) {
        std::fprintf(stderr, "vxrc: cannot write %s\n", outPath.c_str());
        return 1;
    }
    // Inputs are written as absolute paths, so they mean the same from whatever folder the list is
    // read; the target keeps the spelling given with --out.
    if (!depPath.empty()) {
        std::ofstream dep(depPath, std::ios::trunc);
        dep << depEscape(outPath) << ":";
        for (const std::string& in : inputs)
            dep << " " << depEscape(std::filesystem::absolute(in).string());
        dep << "\n";
    }
    return 0;
}
