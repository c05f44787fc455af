#pragma once

// Every text of the program is German, so Qt's own texts (file dialogs, message box buttons, the
// command-line parser's errors) are German too, whatever the user's locale says.
namespace packer::system::translations {

// Installs Qt's German translations into the running application object; needs one to exist.
// Returns false when none are found (Qt's English texts stay); installing twice is harmless.
bool install_german();

}  // namespace packer::system::translations
