// Writes the icon set (SVGs and their PNG renderings) into resources/assets/ui, checks that the
// committed files are what the glyph table gives, and draws contact sheets for looking at the set.
//
//   quillstream-icon-render write REPO        regenerate every icon file under REPO/resources
//   quillstream-icon-render check REPO        exit 1 when a committed icon file is stale or missing
//   quillstream-icon-render sheet REPO DIR    contact sheets of the committed files into DIR
#include "contact_sheet.h"
#include "icon_files.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    const auto usage = [] {
        std::fprintf(stderr, "usage: quillstream-icon-render write|check REPO\n"
                             "       quillstream-icon-render sheet REPO OUT_DIR\n");
        return 2;
    };
    if (argc < 3) {
        return usage();
    }
    const QString repo = QString::fromLocal8Bit(argv[2]);
    if (std::strcmp(argv[1], "write") == 0 && argc == 3) {
        return qs::icons::write_icon_files(repo) ? 0 : 1;
    }
    if (std::strcmp(argv[1], "check") == 0 && argc == 3) {
        return qs::icons::check_icon_files(repo) ? 0 : 1;
    }
    if (std::strcmp(argv[1], "sheet") == 0 && argc == 4) {
        return qs::icons::write_contact_sheets(repo, QString::fromLocal8Bit(argv[3])) ? 0 : 1;
    }
    return usage();
}
