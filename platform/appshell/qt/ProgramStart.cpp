/*
 * Brings up the Qt application first and then the loop installed on it, holding both in one Impl
 * that keeps Qt out of the header.
 */
#include "platform/appshell/qt/ProgramStart.h"

#include <QApplication>

#include <cstdio>

#include "platform/appkit/graphics/Font.h"
#include "platform/appkit/qt/QtLoopBackend.h"
#include "platform/system/BundleIdentifier.h"

namespace zarn::kit::qt {

struct ProgramStart::Impl {
    // QApplication keeps the reference to argc, so the caller's variable must outlive it.
    Impl(int& argc, char** argv) : app(argc, argv) {}
    QApplication app;
    QtLoopBackend loop;  // declared after the application: it goes first
};

ProgramStart::ProgramStart(int& argc, char** argv, const ProgramNames& names) {
    zarn::bundle::SetIdentifier(names.bundleIdentifier);
    m_impl = std::make_unique<Impl>(argc, argv);
    m_impl->app.setApplicationName(names.applicationName);
    m_impl->app.setQuitOnLastWindowClosed(false);
    m_impl->loop.install();
    if (!registerKitFonts()) std::fprintf(stderr, "%s: the DejaVu fonts are missing\n", names.program);
}

// Defaulted here, where Impl is complete, as unique_ptr needs to delete it.
ProgramStart::~ProgramStart() = default;

}  // namespace zarn::kit::qt
