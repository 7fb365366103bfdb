// Waveform operations on the model: adding files, ids, and pointing banks at waveforms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fs.h"
#include "printport/config/ConfigFile.h"
#include "printport/config/WaveformFile.h"
#include "tests/support/TestSupport.h"

namespace {

// Two pulses and two waves, each wave using one pulse. The tests expect a file of this text to
// load with Pulses.size() 2 and GrayBits 1. It is plain XML, so it must go through
// ScrambleWaveformBytes before it is written as a .dat file.
std::string twoWaves() {
    return "<W><PulseList><Pulse PulsName=\"A\"/><Pulse PulsName=\"B\"/></PulseList><WaveList><TempList>"
           "<Wave><Pulse Name=\"A\"/></Wave><Wave><Pulse Name=\"B\"/></Wave></TempList></WaveList></W>";
}

// Records the boards it was asked to reconfigure and answers with the scripted results.
struct ReconfigureRecorder {
    std::vector<int> results;
    std::vector<int> boards;
    // The returned function keeps a pointer to this recorder, so the recorder must outlive every
    // call made through it. The board is recorded first, which makes boards.size() the number of
    // the current call: with results {6, 0} call 1 answers 6, call 2 answers 0, and later calls
    // answer 0 because the script has run out.
    ReconfigureBoardFn fn() {
        return [this](int nBoardIndex) {
            boards.push_back(nBoardIndex);
            return boards.size() <= results.size() ? results[boards.size() - 1] : 0;
        };
    }
};

// Works on a CParamData built by hand, with no configuration file on disk at the start. Each test
// therefore sees a save simply by whether the file has appeared.
class WaveformOperations : public ::testing::Test {
protected:
    void SetUp() override {
        m_Param.ConfigFilePath = m_Dir.file("PrintParam_G5.xml");
        ASSERT_TRUE(platform::fs::createDirectory(m_Dir.file("w")));
        testsupport::writeText(m_Dir.file("w/good.dat"), ScrambleWaveformBytes(twoWaves()));
        testsupport::writeText(m_Dir.file("w/other.dat"), ScrambleWaveformBytes(twoWaves()));
        // The bytes are scrambled like those of the good files, so this file is refused for its
        // content, an empty root element, and not for its encoding.
        testsupport::writeText(m_Dir.file("w/bad.dat"), ScrambleWaveformBytes("<W/>"));
    }

    // A head plane of -1 leaves the choice to the planes of the banks; 0 or more speaks for the
    // whole head in ApplyWaveformToColorPane. The returned reference stays valid while more heads
    // are added, since the vector holds pointers and only those move.
    PrintHeader& addHead(int8_t nColorPane, std::vector<int32_t> bankColorPanes) {
        auto pHead = std::make_unique<PrintHeader>();
        pHead->Name = "H" + std::to_string(m_Param.m_PrintHeaders.size());
        pHead->ColorPane = nColorPane;
        pHead->m_NetParam.RemoteAddress = "192.168.0.10";
        for (int32_t nBankColorPane : bankColorPanes) {
            PrintNozzleBank bank;
            bank.Name = "Row" + std::to_string(pHead->Banks.size());
            bank.ColorPane = nBankColorPane;
            // 99 is an id no test assigns, so a bank that still shows 99 was not touched.
            bank.WaveId = 99;
            pHead->Banks.push_back(bank);
        }
        m_Param.m_PrintHeaders.push_back(std::move(pHead));
        return *m_Param.m_PrintHeaders.back();
    }

    // Puts a record into the model without reading a file, so the path need not exist. The tests
    // use it to set the highest id in use before another waveform is added.
    void addLoadedWaveform(int32_t nWaveId, const std::string& strFile) {
        auto pWaveform = std::make_unique<Waveform>();
        pWaveform->WaveId = nWaveId;
        pWaveform->WaveformFile = strFile;
        pWaveform->GrayBits = 1;
        m_Param.m_Waveforms.push_back(std::move(pWaveform));
    }

    static Waveform tmpl(const std::string& strPath, int32_t nColorPane = 0, const std::string& strName = "") {
        Waveform waveform;
        waveform.WaveformFile = strPath;
        waveform.ColorPane = nColorPane;
        waveform.WaveName = strName;
        return waveform;
    }

    static std::vector<int> bankWaveIds(const PrintHeader& head) {
        std::vector<int> ids;
        for (const PrintNozzleBank& bank : head.Banks) ids.push_back(bank.WaveId);
        return ids;
    }

    bool configWritten() const { return platform::fs::exists(m_Param.ConfigFilePath); }

    testsupport::TempDir m_Dir;  // current folder: the relative paths below live here
    CParamData m_Param;
};

TEST_F(WaveformOperations, AddAssignsTheNextIdAndKeepsTheTemplate) {
    const AddWaveformResult first = AddWaveformFile(m_Param, tmpl("w/good.dat", 2, "Good"), false);
    ASSERT_NE(first.pWaveform, nullptr);
    EXPECT_TRUE(first.bNew);
    EXPECT_EQ(first.pWaveform->WaveId, 1);
    EXPECT_EQ(first.pWaveform->ColorPane, 2);
    EXPECT_EQ(first.pWaveform->WaveName, "Good");
    EXPECT_EQ(first.pWaveform->GrayBits, 1);
    EXPECT_EQ(first.pWaveform->Pulses.size(), 2u);
    EXPECT_FALSE(configWritten());

    // The ids in use are now 1 and 5. The next one is 5 + 1 = 6 and not the record count plus one,
    // which would be 3.
    addLoadedWaveform(5, "x/five.dat");
    const AddWaveformResult next = AddWaveformFile(m_Param, tmpl("w/other.dat"), false);
    ASSERT_NE(next.pWaveform, nullptr);
    EXPECT_EQ(next.pWaveform->WaveId, 6);
    ASSERT_EQ(m_Param.m_Waveforms.size(), 3u);
    EXPECT_EQ(m_Param.m_Waveforms.back().get(), next.pWaveform);
}

// The path decides whether a waveform is known. The second template's plane 3 and name are
// ignored, and nothing is saved in spite of the save flag, because the model did not change.
TEST_F(WaveformOperations, AddingAKnownPathReturnsTheLoadedRecord) {
    const AddWaveformResult first = AddWaveformFile(m_Param, tmpl("w/good.dat"), false);
    const AddWaveformResult again = AddWaveformFile(m_Param, tmpl("w/good.dat", 3, "Other"), true);
    EXPECT_EQ(again.pWaveform, first.pWaveform);
    EXPECT_FALSE(again.bNew);
    EXPECT_EQ(again.pWaveform->ColorPane, 0);
    EXPECT_EQ(m_Param.m_Waveforms.size(), 1u);
    EXPECT_FALSE(configWritten());
}

TEST_F(WaveformOperations, BackslashPathsAreStoredWithSlashes) {
    const AddWaveformResult first = AddWaveformFile(m_Param, tmpl("w\\good.dat"), false);
    ASSERT_NE(first.pWaveform, nullptr);
    EXPECT_EQ(first.pWaveform->WaveformFile, "w/good.dat");
    // The path as passed never equals the stored one, so the same text adds a second record.
    const AddWaveformResult second = AddWaveformFile(m_Param, tmpl("w\\good.dat"), false);
    ASSERT_NE(second.pWaveform, nullptr);
    EXPECT_TRUE(second.bNew);
    EXPECT_NE(second.pWaveform, first.pWaveform);
    EXPECT_EQ(second.pWaveform->WaveId, 2);
}

// A host's narrow path is GBK; the folder on disk has its UTF-8 name.
TEST_F(WaveformOperations, GbkPathLoadsFromItsUtf8Folder) {
    ASSERT_TRUE(platform::fs::createDirectory(m_Dir.file("\xE6\xB3\xA2\xE5\xBD\xA2")));  // 波形
    testsupport::writeText(m_Dir.file("\xE6\xB3\xA2\xE5\xBD\xA2/good.dat"), ScrambleWaveformBytes(twoWaves()));
    // The model keeps the GBK bytes of the path, with the backslash turned into a slash, while the
    // file system and the saved XML use the UTF-8 form. The two checks below pin one side each.
    const AddWaveformResult added = AddWaveformFile(m_Param, tmpl("\xB2\xA8\xD0\xCE\\good.dat"), true);
    ASSERT_NE(added.pWaveform, nullptr);
    EXPECT_EQ(added.pWaveform->WaveformFile, "\xB2\xA8\xD0\xCE/good.dat");
    EXPECT_NE(testsupport::readText(m_Param.ConfigFilePath).find("WaveformFile=\"\xE6\xB3\xA2\xE5\xBD\xA2/good.dat\""),
              std::string::npos);
}

// bNew is true even when nothing was added, since it only says that the path was not known. A
// caller has to test pWaveform to learn whether the load succeeded.
TEST_F(WaveformOperations, AFileThatDoesNotLoadAddsNothing) {
    for (const char* pPath : {"w/bad.dat", "w/absent.dat", ""}) {
        SCOPED_TRACE(pPath);
        const AddWaveformResult added = AddWaveformFile(m_Param, tmpl(pPath), true);
        EXPECT_EQ(added.pWaveform, nullptr);
        EXPECT_TRUE(added.bNew);
    }
    EXPECT_TRUE(m_Param.m_Waveforms.empty());
    EXPECT_FALSE(configWritten());
}

TEST_F(WaveformOperations, TheSaveFlagWritesTheConfigurationFile) {
    ASSERT_NE(AddWaveformFile(m_Param, tmpl("w/good.dat", 0, "Good"), true).pWaveform, nullptr);
    ASSERT_TRUE(configWritten());
    EXPECT_NE(testsupport::readText(m_Param.ConfigFilePath).find("WaveformFile=\"w/good.dat\""), std::string::npos);
}

// Head 0 has plane -1, so its banks {0, 1, 0} are matched one by one and become {7, 99, 7}. Head 1
// has plane 0, so both its banks change although their own plane is 5. Head 2 has plane 1 and
// keeps 99 although its bank says 0.
TEST_F(WaveformOperations, ApplyToColorPaneFollowsHeadOrBankPlanes) {
    PrintHeader& perBank = addHead(-1, {0, 1, 0});
    PrintHeader& plane0 = addHead(0, {5, 5});
    PrintHeader& plane1 = addHead(1, {0});
    addHead(0, {});  // no banks: nothing to send
    PrintHeader& perBankOther = addHead(-1, {1});
    Waveform waveform;
    waveform.WaveId = 7;

    ReconfigureRecorder recorder;
    recorder.results = {6, 0};  // a failure does not stop the walk; the last result counts
    EXPECT_EQ(ApplyWaveformToColorPane(m_Param, 0, waveform, recorder.fn()), 0);
    EXPECT_EQ(recorder.boards, (std::vector<int>{0, 1}));
    EXPECT_EQ(bankWaveIds(perBank), (std::vector<int>{7, 99, 7}));
    EXPECT_EQ(bankWaveIds(plane0), (std::vector<int>{7, 7}));
    EXPECT_EQ(bankWaveIds(plane1), (std::vector<int>{99}));
    EXPECT_EQ(bankWaveIds(perBankOther), (std::vector<int>{99}));

    ReconfigureRecorder failing;
    failing.results = {0, 0, 11};
    // For plane 1 the matches are bank 1 of head 0, the whole of head 2 and the bank of head 4.
    // The last board answers 11, which becomes the result.
    EXPECT_EQ(ApplyWaveformToColorPane(m_Param, 1, waveform, failing.fn()), 11);
    EXPECT_EQ(failing.boards, (std::vector<int>{0, 2, 4}));

    ReconfigureRecorder none;
    // No head or bank has plane 3: no board is called and the result is 0, so 0 does not prove
    // that anything was assigned. This operation also leaves saving to its caller.
    EXPECT_EQ(ApplyWaveformToColorPane(m_Param, 3, waveform, none.fn()), 0);
    EXPECT_TRUE(none.boards.empty());
    EXPECT_FALSE(configWritten());
}

// Here only the planes of the banks count and the head's own plane is ignored: head 1 has plane 2
// but its bank has 0, so it stays as it was. The arguments are the waveform id first and the plane
// second, the reverse of ApplyWaveformToColorPane.
TEST_F(WaveformOperations, SetBankWaveformByColorPaneUsesTheBankPlanes) {
    PrintHeader& mixed = addHead(0, {2, 1, 2});
    PrintHeader& other = addHead(2, {0});
    PrintHeader& plane2 = addHead(-1, {2});

    ReconfigureRecorder recorder;
    recorder.results = {0, 5};
    // The last board answers 5, and the operation reports -1 instead of that code. The new bank
    // ids stay in the model and the configuration is still written, as the checks below show.
    EXPECT_EQ(SetBankWaveformByColorPane(m_Param, 4, 2, recorder.fn()), -1);
    EXPECT_EQ(recorder.boards, (std::vector<int>{0, 2}));
    EXPECT_EQ(bankWaveIds(mixed), (std::vector<int>{4, 99, 4}));
    EXPECT_EQ(bankWaveIds(other), (std::vector<int>{99}));
    EXPECT_EQ(bankWaveIds(plane2), (std::vector<int>{4}));
    EXPECT_TRUE(configWritten());

    ReconfigureRecorder succeeding;
    succeeding.results = {5, 0};
    // The first board fails with 5 and the last succeeds, so the result is 0: an earlier failure
    // does not show in it.
    EXPECT_EQ(SetBankWaveformByColorPane(m_Param, 4, 2, succeeding.fn()), 0);

    ReconfigureRecorder none;
    EXPECT_EQ(SetBankWaveformByColorPane(m_Param, 4, 3, none.fn()), 0);
    EXPECT_TRUE(none.boards.empty());
}

TEST_F(WaveformOperations, SetPrintHeadWaveFormSetsEveryBankOfOneHead) {
    addHead(0, {0, 0});
    PrintHeader& target = addHead(0, {1, 2, 3});
    addLoadedWaveform(3, "x/three.dat");

    ReconfigureRecorder recorder;
    recorder.results = {11};
    EXPECT_EQ(SetPrintHeadWaveForm(m_Param, 1, "w/good.dat", recorder.fn()), 11);
    EXPECT_EQ(recorder.boards, (std::vector<int>{1}));
    // Id 3 is the highest loaded one, so the added file gets 4, and all three banks take it
    // whatever their planes are. The id stays assigned although the board answered 11.
    EXPECT_EQ(bankWaveIds(target), (std::vector<int>{4, 4, 4}));
    EXPECT_EQ(bankWaveIds(*m_Param.m_PrintHeaders[0]), (std::vector<int>{99, 99}));
    ASSERT_EQ(m_Param.m_Waveforms.size(), 2u);
    EXPECT_EQ(m_Param.m_Waveforms.back()->ColorPane, 0);
    EXPECT_EQ(m_Param.m_Waveforms.back()->WaveName, "");

    // The new waveform was written before the banks changed; the new assignment was not.
    ASSERT_TRUE(configWritten());
    const std::string written = testsupport::readText(m_Param.ConfigFilePath);
    EXPECT_NE(written.find("WaveformFile=\"w/good.dat\""), std::string::npos);
    // The waveform's own record carries id 4 as well, so the search text includes the end of the
    // element to match a bank's assignment only.
    EXPECT_EQ(written.find("WaveId=\"4\" />"), std::string::npos) << written;

    // An already loaded path is reused without another write.
    platform::fs::removeFile(m_Param.ConfigFilePath);
    ReconfigureRecorder again;
    EXPECT_EQ(SetPrintHeadWaveForm(m_Param, 0, "w/good.dat", again.fn()), 0);
    EXPECT_EQ(bankWaveIds(*m_Param.m_PrintHeaders[0]), (std::vector<int>{4, 4}));
    EXPECT_EQ(m_Param.m_Waveforms.size(), 2u);
    EXPECT_FALSE(configWritten());
}

// With one head the only valid index is 0, so -1 and 1 lie just outside on either side. A refusal
// must leave no trace: no board call, no changed bank, and no added waveform even where the file
// itself would load.
TEST_F(WaveformOperations, SetPrintHeadWaveFormRefusals) {
    addHead(0, {0});
    const struct {
        int nIndex;
        const char* pPath;
    } cases[] = {{-1, "w/good.dat"}, {1, "w/good.dat"}, {0, "w/bad.dat"}, {0, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nIndex);
        ReconfigureRecorder recorder;
        EXPECT_EQ(SetPrintHeadWaveForm(m_Param, c.nIndex, c.pPath, recorder.fn()), -1);
        EXPECT_TRUE(recorder.boards.empty());
    }
    EXPECT_TRUE(m_Param.m_Waveforms.empty());
    EXPECT_EQ(bankWaveIds(*m_Param.m_PrintHeaders[0]), (std::vector<int>{99}));
}

// A narrow path that is not GBK text names no file: converting it would put
// U+FFFD in place of its bad bytes and so load a file of another name.
TEST_F(WaveformOperations, APathThatIsNotGbkIsRefused) {
    // This file exists on purpose: a conversion that replaced bad bytes would find it and load it,
    // and the test would fail.
    testsupport::writeText(m_Dir.file("w/\xEF\xBF\xBD.dat"), ScrambleWaveformBytes(twoWaves()));  // U+FFFD.dat
    addHead(0, {0});
    // 0xFF starts no GBK character. 0xB2 does start one, but the dot after it (0x2E) cannot be a
    // second byte, and neither can 0x20 after 0x81.
    for (const char* pPath : {"w/\xFF.dat", "w/\xB2.dat", "w/\x81\x20.dat"}) {
        SCOPED_TRACE(HexBytes(pPath));
        ReconfigureRecorder recorder;
        EXPECT_EQ(SetPrintHeadWaveForm(m_Param, 0, pPath, recorder.fn()), -1);
        EXPECT_TRUE(recorder.boards.empty());
        EXPECT_EQ(AddWaveformFile(m_Param, tmpl(pPath), false).pWaveform, nullptr);
    }
    EXPECT_TRUE(m_Param.m_Waveforms.empty());
    EXPECT_EQ(HexBytes("w/\xFF"), "77 2f ff");
}

// A host started in another folder finds a relative waveform path beside the
// configuration file; the current folder comes first.
TEST_F(WaveformOperations, RelativePathsAreFoundFromTheCurrentFolderThenBesideTheConfiguration) {
    // GrayBits tells which file was read: one wave gives 1, three give 2. The empty Wave element
    // in the three-wave text counts too, since two waves would give 1.
    const std::string oneWave = "<W><PulseList><Pulse PulsName=\"A\"/></PulseList><WaveList><TempList>"
                                "<Wave><Pulse Name=\"A\"/></Wave></TempList></WaveList></W>";
    const std::string threeWaves = "<W><PulseList><Pulse PulsName=\"A\"/></PulseList><WaveList><TempList>"
                                   "<Wave><Pulse Name=\"A\"/></Wave><Wave/><Wave><Pulse Name=\"A\"/></Wave>"
                                   "</TempList></WaveList></W>";
    // The test's folder is the current one and unit/ holds the configuration. beside.dat exists
    // only under unit/waves, so it also serves as an absolute path that must fail when it is
    // looked for in the current folder's waves.
    ASSERT_TRUE(platform::fs::createDirectories(m_Dir.file("unit/waves")));
    ASSERT_TRUE(platform::fs::createDirectories(m_Dir.file("waves")));
    testsupport::writeText(m_Dir.file("unit/waves/beside.dat"), ScrambleWaveformBytes(oneWave));
    testsupport::writeText(m_Dir.file("unit/waves/both.dat"), ScrambleWaveformBytes(oneWave));
    testsupport::writeText(m_Dir.file("waves/both.dat"), ScrambleWaveformBytes(threeWaves));
    testsupport::writeText(m_Dir.file("unit/PrintParam_G5.xml"),
                           "<PrintController><SystemConfig>"
                           "<Waveform WaveName=\"a\" WaveId=\"1\" WaveformFile=\"waves/beside.dat\"/>"
                           "<Waveform WaveName=\"b\" WaveId=\"2\" WaveformFile=\"waves/both.dat\"/>"
                           "<Waveform WaveName=\"c\" WaveId=\"3\" WaveformFile=\"waves/nowhere.dat\"/>"
                           "</SystemConfig></PrintController>");
    CParamData read;
    ReadConfigFile(read, m_Dir.file("unit/PrintParam_G5.xml"));
    // Three waveforms are listed and two are kept: one whose file is found in neither place is
    // left out of the model.
    ASSERT_EQ(read.m_Waveforms.size(), 2u);
    EXPECT_EQ(read.m_Waveforms[0]->WaveformFile, "waves/beside.dat");  // stored as it was written
    EXPECT_EQ(read.m_Waveforms[0]->GrayBits, 1);
    EXPECT_EQ(read.m_Waveforms[1]->GrayBits, 2);  // the current folder's file

    m_Param.ConfigFilePath = m_Dir.file("unit/PrintParam_G5.xml");
    const AddWaveformResult beside = AddWaveformFile(m_Param, tmpl("waves/beside.dat"), false);
    ASSERT_NE(beside.pWaveform, nullptr);
    EXPECT_EQ(beside.pWaveform->GrayBits, 1);
    const AddWaveformResult both = AddWaveformFile(m_Param, tmpl("waves/both.dat"), false);
    ASSERT_NE(both.pWaveform, nullptr);
    EXPECT_EQ(both.pWaveform->GrayBits, 2);
    EXPECT_EQ(AddWaveformFile(m_Param, tmpl("waves/nowhere.dat"), false).pWaveform, nullptr);
    // An absolute path is looked for only where it says.
    EXPECT_EQ(AddWaveformFile(m_Param, tmpl(m_Dir.file("waves/beside.dat")), false).pWaveform, nullptr);

    // The optional list receives each path in the order it was tried, here the current folder's
    // first and the configuration folder's second, so that a failure can say where it looked.
    std::vector<std::string> tried;
    Waveform nowhere = tmpl("waves/nowhere.dat");
    EXPECT_FALSE(ParseWaveformDataFile(nowhere, m_Dir.file("unit"), &tried));
    EXPECT_EQ(tried, (std::vector<std::string>{"waves/nowhere.dat", m_Dir.file("unit") + "/waves/nowhere.dat"}));
}

}  // namespace
