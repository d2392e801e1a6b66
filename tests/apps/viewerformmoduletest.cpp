// The viewer with plug-ins as they are installed: each form comes from the plug-in's form
// module, loaded when the form is first shown. A form module that is missing or broken
// leaves the filter without its form and the viewer with a message naming the file.

#include "datafilterfactory.h"
#include "pluginloader.h"
#include "viewerwindow.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString exampleGrid = QStringLiteral(EXAMPLES_DIR "/spectra.txt");

bool copyFile(const QString& from, const QString& to)
{
    QFile::remove(to);
    return QFile::copy(from, to);
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

TEST(ViewerFormModuleTest, namesTheFormModuleAtFaultAndShowsTheFormOnceItIsThere)
{
    // A copy of the define plug-in in a folder of its own, so that its form module is
    // looked for in that folder's forms/ and nowhere else.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString plugin = dir.filePath(QStringLiteral("librangevariable.so"));
    ASSERT_TRUE(copyFile(QStringLiteral(PLUGIN_FILE), plugin));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("forms")));
    const QString formModule = dir.filePath(QStringLiteral("forms/librangevariable.so"));
    const PluginLoader::Result loaded = PluginLoader::load(plugin);
    ASSERT_TRUE(loaded.ok()) << loaded.message.toStdString();

    const QString chain = dir.filePath(QStringLiteral("chain.xml"));
    ASSERT_TRUE(writeFile(chain, "<filters>\n"
                                 "  <rangevariable name=\"band\" range=\"x &gt; 650 \" "
                                 "expression=\"z \" type=\"2\"/>\n"
                                 "</filters>\n"));

    struct Case
    {
        const char* what;
        std::function<bool()> prepare;
        const char* message; // empty: the form opens
    };
    const std::vector<Case> cases = {
        {"no form module", [&] { return !QFile::exists(formModule); }, "no such file"},
        {"a form module that is not a library",
         [&] { return writeFile(formModule, "not a shared library\n"); }, ""},
        {"the form module of another kind",
         [&] { return copyFile(QStringLiteral(TRANSFORM_FORM_FILE), formModule); },
         "it is the form module of \"transform\""},
        {"its own form module", [&] { return copyFile(QStringLiteral(FORM_FILE), formModule); },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.prepare());
        ViewerWindow window;
        window.addFactory(loaded.factory);
        ASSERT_TRUE(window.openGrid(exampleGrid)) << window.messageText().toStdString();
        ASSERT_TRUE(window.openChain(chain)) << window.messageText().toStdString();
        ASSERT_EQ(window.chain().count(), 1);
        if (!c.message) {
            ASSERT_NE(window.currentForm(), nullptr) << window.messageText().toStdString();
            EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("formFailure")), nullptr);
            // The form drives the filter as a linked one does: a name typed is taken.
            auto* name = window.currentForm()->findChild<QLineEdit*>();
            ASSERT_NE(name, nullptr);
            EXPECT_EQ(name->text(), QStringLiteral("band"));
            EXPECT_EQ(window.currentForm()->findChildren<QComboBox*>().size(), 2);
            ASSERT_TRUE(window.applyChain()) << window.messageText().toStdString();
            continue;
        }
        EXPECT_EQ(window.currentForm(), nullptr);
        const QString text = window.messageText();
        EXPECT_TRUE(text.contains(formModule)) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("cannot load the settings form of "
                                                 "\"rangevariable\"")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromLatin1(c.message))) << text.toStdString();
        // The filter still runs without its form, and the form's place still says why.
        EXPECT_TRUE(window.applyChain()) << window.messageText().toStdString();
        const auto* inPlace = window.findChild<QLabel*>(QStringLiteral("formFailure"));
        ASSERT_NE(inPlace, nullptr);
        EXPECT_TRUE(inPlace->text().contains(formModule)) << inPlace->text().toStdString();
    }
}

} // namespace
