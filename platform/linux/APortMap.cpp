#include "linux/APortMap.h"

#include "linux/AUserFolders.h"

#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>

namespace
{

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::string plainName(const std::string& name)
{
    std::string plain = trimmed(name);
    if (!plain.empty() && plain.back() == ':')
        plain.pop_back();
    for (char& c : plain)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return plain;
}

bool readNumber(const std::string& text, unsigned& value)
{
    unsigned parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error != std::errc() || end != text.data() + text.size() || parsed == 0)
        return false;
    value = parsed;
    return true;
}

} // namespace

bool vxSamePortName(const std::string& a, const std::string& b)
{
    return plainName(a) == plainName(b);
}

std::vector<APortBinding> vxReadPortMap()
{
    std::vector<APortBinding> bindings;
    std::ifstream in(vxUserFolderPath() + "/ports.map");
    std::string line;
    while (std::getline(in, line)) {
        line = trimmed(line);
        if (line.empty() || line[0] == '#')
            continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        APortBinding binding;
        binding.name = trimmed(line.substr(0, equals));
        std::istringstream rest(line.substr(equals + 1));
        rest >> binding.target;
        if (binding.name.empty() || binding.target.empty())
            continue;
        std::string option;
        while (rest >> option) {
            if (option.rfind("baud=", 0) == 0)
                readNumber(option.substr(5), binding.baud);
            else if (option.rfind("timeout=", 0) == 0)
                readNumber(option.substr(8), binding.timeoutMs);
        }
        bindings.push_back(binding);
    }
    return bindings;
}

std::optional<APortBinding> vxFindPortBinding(const std::string& name)
{
    for (const APortBinding& binding : vxReadPortMap())
        if (vxSamePortName(binding.name, name))
            return binding;
    return std::nullopt;
}
