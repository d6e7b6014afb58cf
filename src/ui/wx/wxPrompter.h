#pragma once

#include <wx/string.h>

#include <functional>
#include <string>

class wxDialog;
class wxWindow;

namespace Dravik::Prompter {

// Every message box, modal dialog, browser call and process end of the GUI goes through here, so that tests
// answer them and nothing blocks. All calls run on the GUI thread; the answerers are called there too.

struct MessageBoxRequest {
    wxString text;
    wxString caption;
    long style = 0;
    wxWindow* parent = nullptr;
};

// Returns the button chosen: wxYES, wxNO, wxOK or wxCANCEL.
using MessageBoxAnswerer = std::function<int(const MessageBoxRequest&)>;
// Returns the id the modal run ends with (wxID_OK, wxID_CANCEL, ...).
using DialogAnswerer = std::function<int(wxDialog&)>;
// Returns whether the browser was started.
using LinkOpener = std::function<bool(const std::string&)>;
using ProcessEnder = std::function<void(int status)>;

// An empty function gives back the real behaviour.
void setMessageBoxAnswerer(MessageBoxAnswerer answerer);
void setDialogAnswerer(DialogAnswerer answerer);
void setLinkOpener(LinkOpener opener);
void setProcessEnder(ProcessEnder ender);

int messageBox(const wxString& text, const wxString& caption, long style, wxWindow* parent);
int showModal(wxDialog& dialog);
// Opens only http and https addresses; anything else is refused with a log line. True when opened.
bool openLink(const std::string& url);
void endProcess(int status);

// Whether the address's scheme is http or https (any case).
bool isWebLink(const std::string& url);

} // namespace Dravik::Prompter
