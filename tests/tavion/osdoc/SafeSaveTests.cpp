// Opening and saving the framework document: a save that fails anywhere leaves the target's
// bytes as they were, no temporary behind, the document modified and the framework's prompt in
// the user agent's log; a save process killed at any moment leaves the old or the new file whole;
// a save to a new path leaves just the target, a save over a file keeps its permissions; a
// foreign file without a filter is refused without a change; kills during saves leave no
// temporary behind, and a save removes the temporaries of dead writers, not of living ones; embedded items
// survive a save to another path, and the root carries the server's class id.
#include "OSDocFixture.h"

#include "linux/AScriptedAgent.h"
#include "ole/COleDocument.h"
#include "ole/OleServers.h"
#include "storage/CompoundFile.h"
#include "tavion/app/AOleObject.h"
#include "vxutil/AComPtr.h"
#include "vxutil/AException.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// The last eight bytes are written in text as two and then six, giving
// 5A7E0001-7A71-4F0A-9C11-202612120001, the form looked for in the olefile report.
constexpr CLSID kDesignServer{0x5A7E0001, 0x7A71, 0x4F0A, {0x9C, 0x11, 0x20, 0x26, 0x12, 0x12, 0x00, 0x01}};

// A folder reads as a fixed word and a missing file as an empty string, so one comparison before
// and after a save serves targets of all three kinds.
std::string readFile(const std::string& path)
{
    if (std::filesystem::is_directory(path))
        return "<folder>";
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A document whose store fails as asked.
enum class StoreFault { none, returnsFalse, throws };
// The fault is a plain field, so one document can save well, fail in a chosen way and then save
// well again.
class AFaultyDocument : public AOSDocument
{
  public:
    StoreFault fault = StoreFault::none;
    // Both faults strike before the base class has written anything; with none set the normal
    // store runs.
    int vextoStore(AArchive& ar, IStorage* root) override
    {
        if (fault == StoreFault::returnsFalse)
            return 0;
        if (fault == StoreFault::throws)
            throw AArchiveException(AArchiveException::generic, AString(), "the disk went away");
        return AOSDocument::vextoStore(ar, root);
    }
};

// Reads the file with Python's olefile, a reader independent of the code that wrote it. The first
// line is the root's class id, then comes one line per storage or stream with its path joined by
// "/". The result is empty if the pipe cannot be opened.
std::string olefileReport(const std::string& path)
{
    const std::string script = "import olefile,sys\n"
                               "o=olefile.OleFileIO(sys.argv[1])\n"
                               "print('clsid', o.root.clsid)\n"
                               "for e in o.listdir(streams=True, storages=True): print('/'.join(e))\n";
    FILE* pipe = popen(("/usr/bin/python3 - " + path + " <<'EOF'\n" + script + "EOF\n").c_str(), "r");
    if (!pipe)
        return std::string();
    std::string out;
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, pipe))
        out.append(buf, n);
    pclose(pipe);
    return out;
}

using SafeSave = vxtest::OSDocFixture;

} // namespace

TEST_F(SafeSave, EveryFailureLeavesTheTargetAndNoTemporary)
{
    AScriptedAgent agent;
    AUserAgentScope scope(agent);
    AFaultyDocument faulty;
    ASSERT_TRUE(faulty.OnNewDocument());
    addFigure(&faulty, faulty.getDatabase(0), "one", AColor(255, 0, 0), 0.1, 0);
    const std::string target = temp.file("drawing.vx");
    ASSERT_TRUE(faulty.OnSaveDocument(target.c_str())) << faulty.getLastError().str();
    // These bytes are what the target must still hold after the failing cases.
    const std::string good = readFile(target);
    ASSERT_FALSE(good.empty());

    const std::string readOnly = temp.file("locked");
    std::filesystem::create_directory(readOnly);
    // The old file has to be written before the folder loses its write permission.
    std::ofstream(readOnly + "/drawing.vx") << "old bytes";
    ::chmod(readOnly.c_str(), 0555);
    // Root passes the access check in spite of mode 0555, and the save would then succeed, so the
    // read-only case is added only where the permission really holds.
    const bool permissionsHold = ::access(readOnly.c_str(), W_OK) != 0; // not for the superuser

    const std::string folderTarget = temp.file("folder.vx");
    std::filesystem::create_directory(folderTarget);
    // Gives the folder some content, so that the test can tell whether a failed save over it
    // disturbed what was inside.
    std::ofstream(folderTarget + "/inside") << "kept";

    struct Case {
        const char* name;
        std::string path;
        StoreFault fault;
        const char* reason;
    };
    // The cases fail at different stages: inside the store, at the target itself, and where the
    // temporary should be created. The last field is a piece of the error text that tells the
    // stages apart.
    std::vector<Case> cases = {
        {"a store that returns FALSE", target, StoreFault::returnsFalse, "could not be created"},
        {"an exception inside the store", target, StoreFault::throws, "the disk went away"},
        {"a failing rename (the target is a folder)", folderTarget, StoreFault::none, "is a folder"},
        {"a missing folder", temp.file("missing/drawing.vx"), StoreFault::none, "temporary"},
    };
    if (permissionsHold)
        cases.push_back({"a read-only folder", readOnly + "/drawing.vx", StoreFault::none, "temporary"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptying the log lets each case expect exactly one prompt of its own.
        agent.clear();
        // With one more figure the document differs from the file, so a save that wrongly got
        // through would change the target's bytes.
        addFigure(&faulty, faulty.getDatabase(0), "more", AColor(0, 0, 255), 0.2, 4);
        faulty.SetModifiedFlag(TRUE);
        const std::string before = readFile(c.path);
        const auto entries = temp.entries();
        faulty.fault = c.fault;
        EXPECT_FALSE(faulty.OnSaveDocument(c.path.c_str()));
        faulty.fault = StoreFault::none;
        EXPECT_EQ(readFile(c.path), before);
        EXPECT_EQ(temp.entries(), entries) << "a temporary was left behind";
        EXPECT_TRUE(faulty.IsModified());
        // Only a fragment is looked for, so the rest of the message may vary.
        EXPECT_NE(faulty.getLastError().str().find(c.reason), std::string::npos)
            << faulty.getLastError().str();
        const auto prompts = agent.prompts();
        ASSERT_EQ(prompts.size(), 1u);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(prompts[0].text.rfind("The document could not be saved.", 0), 0u) << prompts[0].text;
        // A failed save must not leave the document holding a root storage.
        EXPECT_EQ(faulty.m_lpRootStg, nullptr);
    }
    EXPECT_EQ(readFile(target), good);
    EXPECT_EQ(readFile(folderTarget + "/inside"), "kept");
    ::chmod(readOnly.c_str(), 0755);
    EXPECT_EQ(readFile(readOnly + "/drawing.vx"), "old bytes");
    // The document still saves afterwards.
    EXPECT_TRUE(faulty.OnSaveDocument(target.c_str())) << faulty.getLastError().str();
    EXPECT_FALSE(faulty.IsModified());
}

TEST_F(SafeSave, ANewPathLeavesJustTheTargetAndAReplacedFileKeepsItsPermissions)
{
    addFigure(doc.get(), page, "one", AColor(255, 0, 0), 0.1, 0);
    const std::string target = temp.file("new.vx");
    ASSERT_TRUE(doc->OnSaveDocument(target.c_str())) << doc->getLastError().str();
    EXPECT_EQ(temp.entries(), std::vector<std::string>{"new.vx"});
    ::chmod(target.c_str(), 0640);
    addFigure(doc.get(), page, "two", AColor(0, 255, 0), 0.1, 3);
    ASSERT_TRUE(doc->OnSaveDocument(target.c_str()));
    struct stat st {
    };
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type and keeps the permission bits. The test set 0640 itself, so a
    // save that puts a new file in place has to carry the mode over.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(temp.entries(), std::vector<std::string>{"new.vx"});
    auto back = reopen(target);
    EXPECT_EQ(figureNames(back.get()), "one;two;");
}

TEST_F(SafeSave, AKilledSaveLeavesTheOldOrTheNewFileWhole)
{
    const std::string target = temp.file("killed.vx");
    addFigure(doc.get(), page, "f0", AColor(255, 0, 0), 0.1, 0);
    ASSERT_TRUE(doc->OnSaveDocument(target.c_str()));
    // The fixed seed repeats the same delays in each run, though the point a save has reached when
    // the kill comes still varies.
    std::mt19937 random(22);
    std::set<std::string> seen;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        // The child works on its own copy of the document. The figures it adds never reach the
        // parent, so each round starts again from "f0" alone, while the file on disk carries over
        // from round to round.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Saves growing documents until it is killed.
            for (int i = 1;; ++i) {
                addFigure(doc.get(), page, ("f" + std::to_string(i)).c_str(), AColor(0, 0, 255), 0.1,
                          i * 2.0);
                doc->OnSaveDocument(target.c_str());
            }
        }
        ::usleep(static_cast<useconds_t>(20000 + random() % 150000));
        ::kill(child, SIGKILL);
        // The wait reaps the child, so nothing is writing to the target when it is opened below.
        // The delay before the kill runs from 20 to just under 170 milliseconds.
        int status = 0;
        ::waitpid(child, &status, 0);
        // The child's loop has no end, so an ordinary exit would mean that something else stopped
        // it.
        ASSERT_TRUE(WIFSIGNALED(status));
        AOSDocument back;
        ASSERT_TRUE(back.OnOpenDocument(target.c_str())) << back.getLastError().str();
        const std::string names = figureNames(&back);
        // How far the child got is unknown, but each version it saves starts with "f0": "f0;" and
        // "f0;f1;f2;" both pass, and a torn file does not.
        EXPECT_EQ(names.rfind("f0;", 0), 0u) << names;
        seen.insert(names);
    }
    // Leftover temporaries of killed writers are never the target.
    for (const std::string& entry : temp.entries())
        EXPECT_TRUE(entry == "killed.vx" || entry.rfind("_vx", 0) == 0) << entry;
}

TEST_F(SafeSave, KillsDuringSavesOverADocumentLeaveItWholeAndNoTemporaryBehind)
{
    // A document large enough that a kill mostly lands inside a save.
    const std::string target = temp.file("large.vx");
    // Figures are one unit wide and start two units apart, so they do not overlap.
    for (int i = 0; i < 400; ++i)
        addFigure(doc.get(), page, ("f" + std::to_string(i)).c_str(), AColor(255, 0, 0), 0.1, i * 2.0);
    ASSERT_TRUE(doc->OnSaveDocument(target.c_str())) << doc->getLastError().str();
    // The second save is the one timed because it replaces an existing file, as the children's
    // saves do.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(doc->OnSaveDocument(target.c_str()));
    // Sets the scale for the kill delay, which is drawn from 0 to three times this value: a save
    // of 50000 microseconds gives delays up to 150000. The 1 added to the divisor keeps it above
    // zero.
    const auto saveTime =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started)
            .count();
    // Children only append figures, so any whole file they leave must begin with these 400 names.
    const std::string firstNames = figureNames(doc.get());
    std::mt19937 random(37);
    int leftBehind = 0;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Saves, growing the document now and then, until it is killed.
            for (int i = 0;; ++i) {
                // Grows the document before the fourth save, the eighth and so on; the saves
                // between write unchanged content.
                if (i % 4 == 3)
                    addFigure(doc.get(), page, "more", AColor(0, 0, 255), 0.1, 0);
                doc->OnSaveDocument(target.c_str());
            }
        }
        ::usleep(static_cast<useconds_t>(random() % static_cast<uint64_t>(3 * saveTime + 1)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        // A full load with a comparison of names is done in 20 of the 200 rounds. The others only
        // open the compound file, which checks the container but not the drawing in it.
        if (round % 10 == 0) {
            AOSDocument back;
            ASSERT_TRUE(back.OnOpenDocument(target.c_str())) << back.getLastError().str();
            EXPECT_EQ(figureNames(&back).rfind(firstNames, 0), 0u);
        } else {
            AComPtr<IStorage> root;
            ASSERT_EQ(StgOpenStorage(target.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                                     root.put()),
                      S_OK)
                << "the document is not whole";
        }
        // At most the one temporary a kill between naming the new file and its rename leaves;
        // the next save removes it.
        int temporaries = 0;
        for (const std::string& entry : temp.entries())
            if (entry != "large.vx")
                ++temporaries;
        EXPECT_LE(temporaries, 1) << "leftovers pile up";
        // A leftover that lasted through several rounds would be counted again in each of them.
        leftBehind += temporaries;
    }
    // The parent's document never grew, so this save replaces whatever the last child wrote with
    // the original 400 figures, and must also clear any temporary still lying there.
    ASSERT_TRUE(doc->OnSaveDocument(target.c_str())) << doc->getLastError().str();
    EXPECT_EQ(temp.entries(), std::vector<std::string>{"large.vx"});
    // Allows a leftover in one round out of ten on average.
    EXPECT_LE(leftBehind, 20) << "a killed save mostly leaves nothing at all";
    auto back = reopen(target);
    EXPECT_EQ(figureNames(back.get()), figureNames(doc.get()));
}

TEST_F(SafeSave, ASaveRemovesTheTemporariesOfDeadWritersOnly)
{
    const std::string target = temp.file("drawing.vx");
    // The file is closed as soon as it is written and nobody holds a lock on it, which is how a
    // dead writer's temporary looks.
    auto make = [&](const std::string& name) {
        const std::string path = temp.file(name);
        std::ofstream(path) << "left over";
        return path;
    };
    // The names that count have six characters after "_vx", and six more after ".tmp-" for the
    // commit temporary. "_vxshort" has only five and "_vxAbC123.tmp-" has none after the dash, so
    // both must stay.
    make("_vxAbC123");            // a killed save's
    make("_vxAbC123.tmp-Xy12Z9"); // the commit temporary of such a name
    const std::string live = make("_vxLive12");
    make("_vxshort");       // not a temporary's name
    make("_vxAbC123.tmp-"); // nor this
    make("other.vx");
    // The name fits but this is a pipe, not a regular file. It must stay, and the save must not
    // hang on it: a plain open for reading waits until a writer appears.
    ASSERT_EQ(::mkfifo(temp.file("_vxPipe12").c_str(), 0600), 0);
    // A living writer holds its temporary locked.
    const int held = ::open(live.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    // A flock lock belongs to the open file description, so a separate open of this file conflicts
    // with it even within the same process. That is why the test can play the living writer
    // itself.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    addFigure(doc.get(), page, "one", AColor(255, 0, 0), 0.1, 0);
    ASSERT_TRUE(doc->OnSaveDocument(target.c_str())) << doc->getLastError().str();
    // Only "_vxAbC123" and its commit temporary are gone. The expected names are in byte order,
    // where capitals come before "_" and "_" before small letters.
    EXPECT_EQ(temp.entries(), (std::vector<std::string>{"_vxAbC123.tmp-", "_vxLive12", "_vxPipe12",
                                                        "_vxshort", "drawing.vx", "other.vx"}));
    ::close(held);
    // Closing the descriptor dropped the lock, so "_vxLive12" now counts as a dead writer's and
    // this save removes it.
    ASSERT_TRUE(doc->OnSaveDocument(target.c_str()));
    EXPECT_EQ(temp.entries(), (std::vector<std::string>{"_vxAbC123.tmp-", "_vxPipe12", "_vxshort",
                                                        "drawing.vx", "other.vx"}));
}

TEST_F(SafeSave, AForeignFileWithoutAFilterIsRefusedAndLeftAlone)
{
    AScriptedAgent agent;
    AUserAgentScope scope(agent);
    addFigure(doc.get(), page, "mine", AColor(255, 0, 0), 0.1, 0);
    const std::string foreign = temp.file("notes.txt");
    std::ofstream(foreign) << "plain text, not a drawing";
    EXPECT_FALSE(doc->OnOpenDocument(foreign.c_str()));
    EXPECT_EQ(readFile(foreign), "plain text, not a drawing");
    // The refusal comes before the open document is given up, so its figure is still there.
    EXPECT_EQ(figureNames(doc.get()), "mine;");
    // A refused foreign file is reported through the last error alone, without a prompt.
    EXPECT_TRUE(agent.prompts().empty());
    EXPECT_NE(doc->getLastError().str().find("no import filter"), std::string::npos);
    // A missing file is told.
    EXPECT_FALSE(doc->OnOpenDocument(temp.file("absent.vx").c_str()));
    // The log was not cleared in between, so a count of one also confirms that the prompt came
    // from the missing file.
    ASSERT_EQ(agent.prompts().size(), 1u);
    EXPECT_EQ(agent.prompts()[0].text.rfind("The document could not be opened.", 0), 0u);
}

TEST_F(SafeSave, EmbeddedItemsSurviveASaveToAnotherPathAndTheRootCarriesTheClassId)
{
    // Ties the class id to the document class; the saved root is expected to carry this id.
    AfxOleRegisterServer(kDesignServer, "Vexto.Drawing", RUNTIME_CLASS(AOSDocument));
    addFigure(doc.get(), page, "one", AColor(255, 0, 0), 0.1, 0);
    auto* item = new COleClientItem(doc.get());
    ASSERT_TRUE(item->CreateStorage(kDesignServer));
    {
        // The inner block limits the stream's life: it is opened for exclusive use and should be
        // released before the document is saved.
        AComPtr<IStream> stream;
        ASSERT_EQ(item->GetStorage()->CreateStream(
                      "CONTENTS", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, stream.put()),
                  S_OK);
        ULONG written = 0;
        // Eight bytes are the letters of "embedded" without the closing zero.
        ASSERT_EQ(stream->Write("embedded", 8, &written), S_OK);
    }
    // The object that shows the item (a load keeps only the items objects show).
    auto* object = new AOleObject();
    // The object refers to the item by number, and the same number names the item's storage in the
    // file, "Embedding 1" here.
    object->setItemNumber(item->m_dwItemNumber);
    ASSERT_EQ(page->onInsertChild(object, nullptr, 0, static_cast<ALayer*>(nullptr)), 1);
    const std::string first = temp.file("first.vx");
    ASSERT_TRUE(doc->OnSaveDocument(first.c_str())) << doc->getLastError().str();
    // The second save starts from a loaded document, so the item's content has to travel from the
    // first file's storage to the new one. Removing the first file afterwards shows that the
    // second does not depend on it.
    auto middle = reopen(first);
    ASSERT_EQ(middle->GetItemCount(), 1);
    const std::string second = temp.file("second.vx");
    ASSERT_TRUE(middle->OnSaveDocument(second.c_str())) << middle->getLastError().str();
    ::unlink(first.c_str());
    auto last = reopen(second);
    ASSERT_EQ(last->GetItemCount(), 1);
    COleClientItem* back = last->m_docItemList[0];
    EXPECT_EQ(back->GetClassID(), kDesignServer);
    AComPtr<IStream> stream;
    ASSERT_EQ(back->GetStorage()->OpenStream("CONTENTS", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                                             stream.put()),
              S_OK);
    // The buffer is larger than the eight bytes expected, so extra bytes in the stream would show
    // up in the comparison.
    char text[16] = {};
    ULONG read = 0;
    stream->Read(text, sizeof text, &read);
    // The stream holds no closing zero, so the string takes its length from the count read.
    EXPECT_EQ(std::string(text, read), "embedded");
    EXPECT_EQ(figureNames(last.get()), "one;");

    const std::string report = olefileReport(second);
    EXPECT_NE(report.find("clsid 5A7E0001-7A71-4F0A-9C11-202612120001"), std::string::npos) << report;
    // The line breaks on both sides make this match a whole line, not part of a longer path. The
    // class id line comes first in the report, so each entry has a break before it.
    EXPECT_NE(report.find("\nOLE Contents\n"), std::string::npos) << report;
    EXPECT_NE(report.find("\nEmbedding 1/CONTENTS\n"), std::string::npos) << report;
    EXPECT_NE(report.find("\nVextomark Contents\n"), std::string::npos) << report;
    // The registration is not part of the document, so it is taken back for the tests that follow.
    AfxOleUnregisterServer(kDesignServer);
}

TEST_F(SafeSave, BroadcastsFollowTheChannelTable)
{
    struct Case {
        unsigned channel;
        bool modified;
    };
    // Of the channels tried, a message on 2, 3 or 4 marks the document as changed, and one on 5, 6
    // or 9 leaves the flag alone.
    const Case cases[] = {{2, true}, {3, true}, {4, true}, {5, false}, {6, false}, {9, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        // Cleared for each case, or the TRUE left by channel 4 would make channel 5 look like a
        // change.
        doc->SetModifiedFlag(FALSE);
        EXPECT_EQ(doc->broadcastMessage(c.channel, 1, 0), 0);
        // Comparing with FALSE turns any nonzero BOOL into true before it is matched with the
        // expected bool.
        EXPECT_EQ(doc->IsModified() != FALSE, c.modified);
    }
}
