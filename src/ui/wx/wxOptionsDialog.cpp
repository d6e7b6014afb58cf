/*
 * Builds the options dialog: a notebook of four pages (proxy, bitrates, certificates, statistics)
 * over a row of OK, Apply and Cancel. Small helpers make the repeated parts, such as wrapped
 * notes, titled groups with a two-column grid and labelled rows, and the constructor fills each
 * page before adding it to the notebook. The controls get starting values alone; wxGUIOptions puts
 * the stored ones in once this constructor is done. Events are bound last and go to virtual
 * methods, which is how the derived class receives them.
 */
#include "ui/wx/wxOptionsDialog.h"

#include "BuildSettings.h"
#include "core/Localise.h"
#include "ui/wx/wxPictures.h"
#include "ui/wx/wxText.h"
#include "ui/wx/wxTexts.h"

#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <algorithm>
#include <initializer_list>

namespace Dravik {

namespace {

// In pixels, where the explanatory texts break. Texts inside a group use 20 less, which leaves
// room for its border and margins.
constexpr int noteWidth = 420;

wxStaticText* note(wxWindow* parent, const char* localisedText) {
    auto* label = new wxStaticText(parent, wxID_ANY, text(localisedText));
    // Wrap breaks the text that is there now; a label changed later would have to be wrapped
    // again.
    label->Wrap(noteWidth);
    return label;
}

// A two-column grid of labels and fields inside a titled group.
wxStaticBoxSizer* group(wxWindow* parent, const char* localisedTitle, wxFlexGridSizer*& grid) {
    auto* box = new wxStaticBoxSizer(wxVERTICAL, parent, text(localisedTitle));
    // Two columns, with 5 pixels between rows and between columns. The fields' column takes the
    // spare width while the labels keep theirs.
    grid = new wxFlexGridSizer(2, 5, 5);
    grid->AddGrowableCol(1);
    // The box owns the grid from here on; the caller gets it through the reference to add its
    // rows.
    box->Add(grid, 1, wxEXPAND | wxALL, 5);
    return box;
}

// A notebook page holding one panel that fills it.
void pageOf(wxPanel* page, wxPanel* content) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(content, 1, wxEXPAND);
    page->SetSizer(sizer);
}

wxStaticText* row(wxFlexGridSizer* grid, wxWindow* parent, const wxString& label, wxWindow* field) {
    // This local hides the text() function, so the label has to arrive already localised.
    auto* text = new wxStaticText(parent, wxID_ANY, label);
    grid->Add(text, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(field, 1, wxEXPAND);
    return text;
}

// Labels of separate groups in one column width, so that their fields start in line.
void sameWidth(std::initializer_list<wxStaticText*> labels) {
    // The largest natural width becomes the minimum of all: labels of 40, 75, 60 and 50 pixels all
    // get 75. The -1 leaves the height to each label.
    int widest = 0;
    for (wxStaticText* label : labels)
        widest = std::max(widest, label->GetBestSize().GetWidth());
    for (wxStaticText* label : labels)
        label->SetMinSize(wxSize(widest, -1));
}

} // namespace

wxOptionsDialog::wxOptionsDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, text(Texts::optionsTitle), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
    SetIcon(Pictures::icon());
    auto* dialogSizer = new wxBoxSizer(wxVERTICAL);
    notebook = new wxNotebook(this, wxID_ANY);
    // Used for one group after another: group() points it at a new grid, so a group's rows must be
    // added before the next call.
    wxFlexGridSizer* grid = nullptr;

    // Proxy.
    proxyPage = new wxPanel(notebook);
    auto* proxySizer = new wxBoxSizer(wxVERTICAL);
    proxySizer->Add(note(proxyPage, Texts::proxyNote), 0, wxALL, 5);
    proxyCheck = new wxCheckBox(proxyPage, wxID_ANY, text(Texts::useProxy));
    proxySizer->Add(proxyCheck, 0, wxALL, 5);
    proxyPanel = new wxPanel(proxyPage);
    auto* panelSizer = new wxBoxSizer(wxVERTICAL);
    auto* protocolBox = new wxStaticBoxSizer(wxHORIZONTAL, proxyPanel, text(Texts::protocol));
    // wxRB_GROUP starts a set of buttons that exclude each other; the two made next join it.
    httpRadio = new wxRadioButton(protocolBox->GetStaticBox(), wxID_ANY, "HTTP", wxDefaultPosition,
                                  wxDefaultSize, wxRB_GROUP);
    socks4Radio = new wxRadioButton(protocolBox->GetStaticBox(), wxID_ANY, "SOCKS4");
    socks5Radio = new wxRadioButton(protocolBox->GetStaticBox(), wxID_ANY, "SOCKS5");
    for (wxRadioButton* radio : {httpRadio, socks4Radio, socks5Radio})
        protocolBox->Add(radio, 0, wxALL, 5);
    panelSizer->Add(protocolBox, 0, wxEXPAND | wxALL, 5);
    auto* addressBox = group(proxyPanel, Texts::proxy, grid);
    // The fields are children of the group's static box, as the toolkit wants for what stands
    // inside one. The address and port given here are replaced when wxGUIOptions shows the stored
    // values.
    hostField = new wxTextCtrl(addressBox->GetStaticBox(), wxID_ANY, "192.168.0.1");
    wxStaticText* hostLabel = row(grid, addressBox->GetStaticBox(), text(Texts::proxyAddress), hostField);
    portField = new wxTextCtrl(addressBox->GetStaticBox(), wxID_ANY, "8080");
    wxStaticText* portLabel = row(grid, addressBox->GetStaticBox(), text(Texts::port), portField);
    panelSizer->Add(addressBox, 0, wxEXPAND | wxALL, 5);
    auto* signInBox = group(proxyPanel, Texts::signIn, grid);
    loginField = new wxTextCtrl(signInBox->GetStaticBox(), wxID_ANY, wxEmptyString);
    wxStaticText* loginLabel = row(grid, signInBox->GetStaticBox(), text(Texts::login), loginField);
    passwordField = new wxTextCtrl(signInBox->GetStaticBox(), wxID_ANY, wxEmptyString, wxDefaultPosition,
                                   wxDefaultSize, wxTE_PASSWORD);
    wxStaticText* passwordLabel = row(grid, signInBox->GetStaticBox(), text(Texts::password), passwordField);
    // Done before the panel is fitted below, or the fitted size would miss the widened labels.
    sameWidth({hostLabel, portLabel, loginLabel, passwordLabel});
    panelSizer->Add(signInBox, 0, wxEXPAND | wxALL, 5);
    // Sized to its contents at once: laid out at a default size, its groups would get negative heights.
    proxyPanel->SetSizerAndFit(panelSizer);
    proxySizer->Add(proxyPanel, 1, wxEXPAND);
    proxyPage->SetSizer(proxySizer);
    notebook->AddPage(proxyPage, text(Texts::proxy), true);

    // Bitrates: the controls sit on a panel of their own inside the page, so the page can stay while they go.
    bitratesPage = new wxPanel(notebook);
    bitratesContent = new wxPanel(bitratesPage);
    auto* bitratesSizer = new wxBoxSizer(wxVERTICAL);
    bitratesSizer->Add(note(bitratesContent, Texts::bitratesNote), 0, wxALL, 5);
    // A whole-number field from 0 to `maximum`, 65 pixels wide; the arrow keys step it too.
    auto spin = [](wxWindow* parent, int maximum, int initial) {
        return new wxSpinCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(65, -1),
                              wxSP_ARROW_KEYS, 0, maximum, initial);
    };
    auto* globalBox = group(bitratesContent, Texts::globalBitrates, grid);
    downloadSpin = spin(globalBox->GetStaticBox(), 9999, 40);
    row(grid, globalBox->GetStaticBox(), text(Texts::downloadRate), downloadSpin);
    uploadSpin = spin(globalBox->GetStaticBox(), 500, 4);
    row(grid, globalBox->GetStaticBox(), text(Texts::uploadRate), uploadSpin);
    bitratesSizer->Add(globalBox, 0, wxEXPAND | wxALL, 5);
    // Both groups carry the same two labels, so their fields line up without sameWidth.
    auto* p2pBox = group(bitratesContent, Texts::p2pBitrates, grid);
    p2pDownloadSpin = spin(p2pBox->GetStaticBox(), 9999, 40);
    row(grid, p2pBox->GetStaticBox(), text(Texts::downloadRate), p2pDownloadSpin);
    p2pUploadSpin = spin(p2pBox->GetStaticBox(), 500, 4);
    row(grid, p2pBox->GetStaticBox(), text(Texts::uploadRate), p2pUploadSpin);
    bitratesSizer->Add(p2pBox, 0, wxEXPAND | wxALL, 5);
    bitratesContent->SetSizerAndFit(bitratesSizer);
    pageOf(bitratesPage, bitratesContent);
    notebook->AddPage(bitratesPage, text(Texts::bitrates));

    // Certificates, laid out like the bitrates.
    certificatesPage = new wxPanel(notebook);
    certificatesContent = new wxPanel(certificatesPage);
    auto* certificatesSizer = new wxBoxSizer(wxVERTICAL);
    certificatesSizer->Add(note(certificatesContent, Texts::certificatesNote), 0, wxALL, 5);
    // One column instead of a grid: the label is long and wraps, so it stands above its field.
    auto* clientBox = new wxStaticBoxSizer(wxVERTICAL, certificatesContent, text(Texts::clientCertificate));
    auto* fileLabel =
        new wxStaticText(clientBox->GetStaticBox(), wxID_ANY, text(Texts::selectCertificateFile));
    fileLabel->Wrap(noteWidth - 20);
    clientBox->Add(fileLabel, 0, wxALL, 5);
    // The path can be typed or picked; the file window filters on .p12 and takes a file that
    // exists.
    certificatePicker = new wxFilePickerCtrl(
        clientBox->GetStaticBox(), wxID_ANY, wxEmptyString, text(Texts::selectCertificate), "*.p12",
        wxDefaultPosition, wxDefaultSize, wxFLP_OPEN | wxFLP_FILE_MUST_EXIST | wxFLP_USE_TEXTCTRL);
    certificatePicker->GetPickerCtrl()->SetLabel(text(Texts::browse));
    clientBox->Add(certificatePicker, 0, wxEXPAND | wxALL, 5);
    clientBox->Add(new wxStaticText(clientBox->GetStaticBox(), wxID_ANY, text(Texts::certificatePassword)), 0,
                   wxALL, 5);
    certificatePasswordField = new wxTextCtrl(clientBox->GetStaticBox(), wxID_ANY, wxEmptyString,
                                              wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
    clientBox->Add(certificatePasswordField, 0, wxEXPAND | wxALL, 5);
    certificatesSizer->Add(clientBox, 0, wxEXPAND | wxALL, 5);
    certificatesContent->SetSizerAndFit(certificatesSizer);
    pageOf(certificatesPage, certificatesContent);
    notebook->AddPage(certificatesPage, text(Texts::certificates));

    // Statistics.
    reportPage = new wxPanel(notebook);
    auto* reportSizer = new wxBoxSizer(wxVERTICAL);
    reportSizer->Add(note(reportPage, Texts::reportNote), 0, wxALL, 5);
    auto* participateBox = new wxStaticBoxSizer(wxVERTICAL, reportPage, text(Texts::participate));
    auto* question = new wxStaticText(participateBox->GetStaticBox(), wxID_ANY, text(Texts::agreeToSend));
    question->Wrap(noteWidth - 20);
    participateBox->Add(question, 0, wxALL, 5);
    auto* answers = new wxBoxSizer(wxHORIZONTAL);
    reportYes = new wxRadioButton(participateBox->GetStaticBox(), wxID_ANY, text(Texts::yes),
                                  wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    reportNo = new wxRadioButton(participateBox->GetStaticBox(), wxID_ANY, text(Texts::no));
    // The third button of the set stands for no answer: selecting it clears Yes and No. It has to
    // be made right after them, with no wxRB_GROUP of its own, to belong to their set.
    reportUnanswered = new wxRadioButton(participateBox->GetStaticBox(), wxID_ANY, wxEmptyString);
    // Hidden and in no sizer, it takes no room.
    reportUnanswered->Hide();
    answers->Add(reportYes, 0, wxALL, 5);
    answers->Add(reportNo, 0, wxALL, 5);
    participateBox->Add(answers);
    rememberCheck = new wxCheckBox(participateBox->GetStaticBox(), wxID_ANY, text(Texts::rememberAnswer));
    participateBox->Add(rememberCheck, 0, wxALL, 5);
    reportSizer->Add(participateBox, 0, wxEXPAND | wxALL, 5);
    auto* linkRow = new wxBoxSizer(wxHORIZONTAL);
    linkRow->Add(new wxStaticText(reportPage, wxID_ANY, text(Texts::furtherInformation)), 0,
                 wxALIGN_CENTER_VERTICAL | wxALL, 5);
    websiteLink = new wxHyperlinkCtrl(reportPage, wxID_ANY, text(Texts::orvaneWebsite),
                                      wxString::FromUTF8(BuildSettings::supportUrl), wxDefaultPosition,
                                      wxDefaultSize, wxHL_ALIGN_LEFT | wxHL_CONTEXTMENU | wxNO_BORDER);
    linkRow->Add(websiteLink, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    reportSizer->Add(linkRow);
    reportPage->SetSizer(reportSizer);
    notebook->AddPage(reportPage, text(Texts::report));

    dialogSizer->Add(notebook, 1, wxEXPAND | wxALL, 5);
    // This sizer places the buttons by their ids in the desktop's usual order, whatever order they
    // are added in, once Realize is called.
    auto* buttons = new wxStdDialogButtonSizer();
    okButton = new wxButton(this, wxID_OK);
    applyButton = new wxButton(this, wxID_APPLY, text(Texts::apply));
    cancelButton = new wxButton(this, wxID_CANCEL, text(Texts::cancel));
    buttons->AddButton(okButton);
    buttons->AddButton(applyButton);
    buttons->AddButton(cancelButton);
    buttons->Realize();
    dialogSizer->Add(buttons, 0, wxEXPAND | wxALL, 5);
    // The notebook asks for the room of its largest page, so the pages have to be in it before the
    // dialog is fitted; turning pages then changes no size.
    SetSizerAndFit(dialogSizer);

    // Bound after the controls have their starting texts, so nothing above reaches the handlers.
    // During this constructor a virtual call would still run the base version; the overrides
    // answer once the constructor of wxGUIOptions runs, and its showValues relies on that for the
    // port field.
    proxyCheck->Bind(wxEVT_CHECKBOX, &wxOptionsDialog::OnProxyToggle, this);
    portField->Bind(wxEVT_TEXT, &wxOptionsDialog::OnPortText, this);
    applyButton->Bind(wxEVT_BUTTON, &wxOptionsDialog::OnApply, this);
    // wxGUIOptions has no override for this one: Cancel stores nothing.
    cancelButton->Bind(wxEVT_BUTTON, &wxOptionsDialog::OnCancel, this);
    okButton->Bind(wxEVT_BUTTON, &wxOptionsDialog::OnOK, this);
}

wxOptionsDialog::~wxOptionsDialog() = default;

} // namespace Dravik
