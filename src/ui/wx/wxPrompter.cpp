#include "ui/wx/wxPrompter.h"

#include "core/Log.h"
#include "ui/wx/wxGUIMessageBox.h"

#include <wx/dialog.h>
#include <wx/utils.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace Dravik::Prompter {

namespace {

// Set before the GUI starts or on the GUI thread, read on the GUI thread only.
MessageBoxAnswerer messageBoxAnswerer;
DialogAnswerer dialogAnswerer;
LinkOpener linkOpener;
ProcessEnder processEnder;

} // namespace

void setMessageBoxAnswerer(MessageBoxAnswerer answerer) {
    messageBoxAnswerer = std::move(answerer);
}
void setDialogAnswerer(DialogAnswerer answerer) {
    dialogAnswerer = std::move(answerer);
}
void setLinkOpener(LinkOpener opener) {
    linkOpener = std::move(opener);
}
void setProcessEnder(ProcessEnder ender) {
    processEnder = std::move(ender);
}

int messageBox(const wxString& text, const wxString& caption, long style, wxWindow* parent) {
    if (messageBoxAnswerer)
        return messageBoxAnswerer(MessageBoxRequest{text, caption, style, parent});
    wxGUIMessageBox box(parent, text, caption, style);
    return box.ask();
}

int showModal(wxDialog& dialog) {
    if (dialogAnswerer)
        return dialogAnswerer(dialog);
    return dialog.ShowModal();
}

bool isWebLink(const std::string& url) {
    std::size_t colon = url.find(':');
    if (colon == std::string::npos)
        return false;
    std::string scheme = url.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return (scheme == "http" || scheme == "https") && url.compare(colon, 3, "://") == 0;
}

bool openLink(const std::string& url) {
    // A feed can carry any scheme; only web pages go to the browser.
    if (!isWebLink(url)) {
        LOG(WARN, "Lien refuse (ni http ni https) : %s", url.c_str());
        return false;
    }
    if (linkOpener)
        return linkOpener(url);
    return wxLaunchDefaultBrowser(wxString::FromUTF8(url));
}

void endProcess(int status) {
    if (processEnder) {
        processEnder(status);
        return;
    }
    // At once: Core's thread is still running, so no static destructor may run under it.
    std::_Exit(status);
}

} // namespace Dravik::Prompter
