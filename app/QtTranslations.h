// SPDX-License-Identifier: BSD-3-Clause
// Qt's own texts (an edit field's context menu, the standard buttons and dialogs) in the window's
// language, Brazilian Portuguese, whatever the user's locale: Debian's qt6-translations-l10n.
// GUI thread, before the window is built.
#pragma once

class QCoreApplication;

// False, after a line on standard error, when Qt's translations are not installed: those texts
// then stay in English.
bool InstallQtTranslations(QCoreApplication& app);
