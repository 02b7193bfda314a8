/*
 * Checks that userDocumentsFolder returns an empty File when no documents folder exists, returns
 * HOME/Documents once it does, and follows the desktop's user-dirs.dirs setting when that file
 * names another folder. TemporaryHome points HOME at a fresh temporary directory for the test and
 * restores or unsets it afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "link/platform/DocumentsFolder.h"

namespace
{
    /** Points HOME at a fresh folder for as long as it lives. */
    class TemporaryHome
    {
    public:
        TemporaryHome()
        {
            // The old HOME is kept so the destructor can put it back; if HOME was unset, it is
            // unset again.
            if (const auto* previous = std::getenv ("HOME"))
                previousHome = previous;

            // createTempFile gives an unused path, created here as a directory.
            home.createDirectory();
            ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        }

        ~TemporaryHome()
        {
            if (previousHome)
                ::setenv ("HOME", previousHome->c_str(), 1);
            else
                ::unsetenv ("HOME");

            home.deleteRecursively();
        }

        const juce::File home { juce::File::createTempFile ("qv-home") };

    private:
        std::optional<std::string> previousHome;
    };
}

TEST (DocumentsFolder, IsTheUsersDocumentsFolderOnlyWhenItExists)
{
    const TemporaryHome temporary;

    EXPECT_EQ (userDocumentsFolder(), juce::File()) << "missing: the dialog opens at the framework's default place";
    // Looking the folder up must never create it.
    EXPECT_FALSE (temporary.home.getChildFile ("Documents").exists()) << "never created";

    const auto documents = temporary.home.getChildFile ("Documents");
    ASSERT_TRUE (documents.createDirectory().wasOk());
    EXPECT_EQ (userDocumentsFolder(), documents);

    // The desktop's own setting names another folder.
    const auto papers = temporary.home.getChildFile ("Papers");
    ASSERT_TRUE (papers.createDirectory().wasOk());
    ASSERT_TRUE (temporary.home.getChildFile (".config").createDirectory().wasOk());
    // The setting names Papers even though Documents now exists, and the setting is expected to
    // win.
    ASSERT_TRUE (temporary.home.getChildFile (".config/user-dirs.dirs").replaceWithText ("XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n"));
    EXPECT_EQ (userDocumentsFolder(), papers);
}
