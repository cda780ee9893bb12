// The setup database's share and naming members: the folder and share look-ups and the series of
// unique names that new setups, folders and shares take.

#include "quellix/devices/ASetupDatabase.h"

#include <cstdlib>
#include <string>

int ASetupDatabase::IsFolderUsedByOtherSetup(AString folder)
{
    for (ASetup* setup : GetSetups())
        if (setup->GetFolder().CompareNoCase(folder) == 0)
            return 1;
    return 0;
}

int ASetupDatabase::IsShareUsedByOtherSetup(AString share)
{
    for (ASetup* setup : GetSetups())
        if (setup->GetShareName().CompareNoCase(share) == 0)
            return 1;
    return 0;
}

int ASetupDatabase::CreateNewName(AString* name, int limit)
{
    if (!name)
        return 0;
    std::string text = name->str();
    std::string stem = text;
    long number = 1;
    const size_t underscore = text.rfind('_');
    if (underscore != std::string::npos) {
        const std::string tail = text.substr(underscore + 1);
        // Only plain decimal digits count as a number; anything else counts as 0.
        long value = 0;
        bool digits = !tail.empty() && tail.size() <= 9;
        for (char c : tail)
            digits = digits && c >= '0' && c <= '9';
        if (digits)
            value = std::strtol(tail.c_str(), nullptr, 10);
        number = value + 1;
        stem = text.substr(0, underscore);
    }
    const std::string suffix = "_" + std::to_string(number);
    if (limit && stem.size() + suffix.size() > 12)
        stem.resize(suffix.size() >= 12 ? 0 : 12 - suffix.size());
    *name = AString((stem + suffix).c_str());
    return 1;
}

int ASetupDatabase::CheckCreateShareName(AString*)
{
    return 1;
}

int ASetupDatabase::InstallAdobePSDriver(ASetup*)
{
    return 0;
}
