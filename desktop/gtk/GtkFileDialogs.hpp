#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Native open and save dialogs, links opened in the user's default
// application, files and links the desktop hands the application, and files
// shown in the file manager. URLs are file or link URIs. Main thread only.
namespace quorvel::gtk {

struct FileDialogOptions {
    std::string title;
    std::string defaultButtonLabel;
    std::vector<std::string> allowedContentTypes;  // no effect
    bool showHiddenFiles = false;                  // no effect
    bool allowOtherContentTypes = false;           // no effect
    std::optional<std::string> initialDirectory;   // a file URL
};

struct OpenDialogOptions {
    bool allowFiles = true;         // no effect: files are always chosen
    bool allowDirectories = false;  // no effect
    bool allowMultiple = false;
};

struct SaveDialogOptions {
    std::optional<std::string> nameFieldLabel;  // no effect
    std::optional<std::string> defaultFileName;
};

// Each answers exactly once: nothing when cancelled, else the chosen files'
// URLs (an open dialog's list may be empty; a save dialog's has one). With no
// window, the dialog belongs to the application's first window.
void showOpenDialog(const FileDialogOptions& options, const OpenDialogOptions& open,
                    GtkWindow* window,
                    std::function<void(std::optional<std::vector<std::string>>)> result);
void showSaveDialog(const FileDialogOptions& options, const SaveDialogOptions& save,
                    GtkWindow* window, std::function<void(std::optional<std::string>)> result);

// Asks GTK to open the URL with the user's default handler; never fails
// from the caller's view.
void openExternalUrl(const std::string& url);

// Every file or link the desktop asks the application to open reaches
// handler once, in the order given.
void setIncomingUrlHandler(GApplication* application, std::function<void(std::string)> handler);

// Asks the file manager over D-Bus to show the file; when that fails or
// gives no answer within kRevealSeconds, opens the file's folder instead
// (with openFolder, by default openExternalUrl). Never blocks the main loop
// and reports no failure.
void revealFile(const std::string& fileUrl,
                std::function<void(const std::string& folderUrl)> openFolder = openExternalUrl);
inline constexpr unsigned kRevealSeconds = 5;

// The file manager's argument for one file: "array:string:" and the URI with
// every comma escaped by a backslash.
std::string showItemsArgument(const std::string& fileUrl);
// The URL without its last path component.
std::string parentUrl(const std::string& fileUrl);

}  // namespace quorvel::gtk
