#include "ASetupDialog.h"

#include "quellix/devices/ASetup.h"
#include "quellix/engine/Quellix.h"
#include "ui/AMessageBox.h"
#include "ui/controls/ControlDefs.h"
#include "vxutil/AString.h"
#include "vxutil/AStringArray.h"

#include <vector>

namespace
{

// The kinds a new setup may be, with the device kind mask of the device definitions.
struct Kind {
    const char* text;
    int mask;
};
constexpr Kind kKinds[] = {{"Printer", 2}, {"Cutter", 1}, {"Engraver", 4}};

void fill(CWnd* combo, const AStringArray& items)
{
    combo->SendMessage(CB_RESETCONTENT);
    for (int i = 0; i < items.GetSize(); ++i)
        combo->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(items.GetAt(i).c_str()));
    combo->SendMessage(CB_SETCURSEL, items.GetSize() > 0 ? 0 : static_cast<WPARAM>(-1));
}

} // namespace

ASetupDialog::ASetupDialog(CWnd* parent, ASetup* existing) : CDialog(kTemplate, parent), m_existing(existing)
{
}

std::string ASetupDialog::selected(int id) const
{
    CWnd* combo = GetDlgItem(id);
    if (!combo)
        return {};
    const int index = static_cast<int>(combo->SendMessage(CB_GETCURSEL));
    if (index < 0)
        return {};
    const int length = static_cast<int>(combo->SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(index)));
    if (length <= 0 || length > 4096)
        return {};
    std::vector<char> text(static_cast<std::size_t>(length) + 1);
    combo->SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    return text.data();
}

int ASetupDialog::kindMask() const
{
    const std::string kind = selected(kKind);
    for (const Kind& k : kKinds)
        if (kind == k.text)
            return k.mask;
    return 0;
}

BOOL ASetupDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    CWnd* kind = GetDlgItem(kKind);
    if (!kind)
        return TRUE;
    for (const Kind& k : kKinds)
        kind->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(k.text));
    kind->SendMessage(CB_SETCURSEL, 0);
    if (m_existing) {
        SetWindowText("Setup properties");
        // The device of a setup stays; its name and port can change.
        const int type = m_existing->GetSetupType();
        for (int i = 0; i < 3; ++i)
            if (type & kKinds[i].mask)
                kind->SendMessage(CB_SETCURSEL, static_cast<WPARAM>(i));
        AStringArray one;
        one.Add(m_existing->GetManufacturerName());
        fill(GetDlgItem(kMaker), one);
        one.RemoveAll();
        one.Add(m_existing->GetModelName());
        fill(GetDlgItem(kModel), one);
        for (int id : {kKind, kMaker, kModel})
            GetDlgItem(id)->EnableWindow(FALSE);
        AStringArray ports;
        AString maker = m_existing->GetManufacturerName(), model = m_existing->GetModelName();
        PMGetPort(&ports, &maker, &model);
        const AString current = m_existing->GetSetupPortName();
        bool listed = false;
        for (int i = 0; i < ports.GetSize(); ++i)
            listed = listed || ports.GetAt(i).CompareNoCase(current.c_str()) == 0;
        if (!listed)
            ports.Add(current);
        fill(GetDlgItem(kPort), ports);
        GetDlgItem(kPort)->SendMessage(CB_SELECTSTRING, static_cast<WPARAM>(-1),
                                       reinterpret_cast<LPARAM>(current.c_str()));
        SetDlgItemText(kName, m_existing->GetSetupName().c_str());
    } else {
        fillMakers();
    }
    // The name is what a person changes first.
    if (CWnd* name = GetDlgItem(kName)) {
        name->SetFocus();
        name->SendMessage(EM_SETSEL, 0, -1);
    }
    return FALSE;
}

void ASetupDialog::fillMakers()
{
    AStringArray makers;
    PMGetMakerList(&makers, kindMask());
    fill(GetDlgItem(kMaker), makers);
    fillModels();
}

void ASetupDialog::fillModels()
{
    AStringArray models;
    const std::string maker = selected(kMaker);
    if (!maker.empty())
        PMGetDeviceList(maker.c_str(), &models, kindMask());
    fill(GetDlgItem(kModel), models);
    modelChosen();
}

void ASetupDialog::modelChosen()
{
    AString maker(selected(kMaker).c_str()), model(selected(kModel).c_str());
    AStringArray ports;
    PMGetPort(&ports, maker.IsEmpty() ? nullptr : &maker, model.IsEmpty() ? nullptr : &model);
    fill(GetDlgItem(kPort), ports);
    // A file is the port a new setup starts on when the list has it.
    GetDlgItem(kPort)->SendMessage(CB_SELECTSTRING, static_cast<WPARAM>(-1),
                                   reinterpret_cast<LPARAM>("FILE:"));
    char name[PM_TEXT_BUFFER_SIZE] = {};
    char share[PM_TEXT_BUFFER_SIZE] = {};
    if (!maker.IsEmpty() && !model.IsEmpty() &&
        PMGetFolderSetupNames(maker.c_str(), model.c_str(), share, name)) {
        SetDlgItemText(kName, name);
        m_share = share;
    } else {
        SetDlgItemText(kName, "");
        m_share.clear();
    }
}

BOOL ASetupDialog::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (HIWORD(wParam) == CBN_SELCHANGE && !m_existing) {
        switch (LOWORD(wParam)) {
        case kKind:
            fillMakers();
            return TRUE;
        case kMaker:
            fillModels();
            return TRUE;
        case kModel:
            modelChosen();
            return TRUE;
        default:
            break;
        }
    }
    return CDialog::OnCommand(wParam, lParam);
}

void ASetupDialog::OnOK()
{
    AString name;
    GetDlgItemText(kName, name);
    m_name = name.str();
    while (!m_name.empty() && m_name.back() == ' ')
        m_name.pop_back();
    while (!m_name.empty() && m_name.front() == ' ')
        m_name.erase(0, 1);
    m_maker = selected(kMaker);
    m_model = selected(kModel);
    m_port = selected(kPort);
    const char* missing = m_name.empty()    ? "a name"
                          : m_maker.empty() ? "a maker"
                          : m_model.empty() ? "a model"
                          : m_port.empty()  ? "a port"
                                            : nullptr;
    if (missing) {
        const std::string text = std::string("The setup needs ") + missing + ".";
        vxMessageBox(text.c_str(), "Setup", MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    EndDialog(IDOK);
}
