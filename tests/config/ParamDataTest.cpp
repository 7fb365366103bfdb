/*
 * Checks the in-memory parameter model through its lookups, its settings copy and its removals.
 * The tests in the fixture start from the same small set of heads and waveforms, which holds
 * repeated names and ids on purpose so that the choice of a match becomes visible. Lookups return
 * pointers into the model, copies change a head in place, and a successful removal also saves the
 * configuration file. The removal test therefore sets a file path before its first call.
 */
#include "printport/config/ParamData.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/fs.h"
#include "printport/config/ConfigFile.h"
#include "tests/support/TestSupport.h"

namespace {

// Only the name and the waveform id of a bank are set; its other fields keep their defaults. An
// empty list gives a head without banks.
std::unique_ptr<PrintHeader> MakeHead(const std::string& strName, std::vector<std::pair<std::string, uint8_t>> banks)
{
    auto pHead = std::make_unique<PrintHeader>();
    pHead->Name = strName;
    for (const auto& [strBank, nWaveId] : banks) {
        PrintNozzleBank bank;
        bank.Name = strBank;
        bank.WaveId = nWaveId;
        pHead->Banks.push_back(bank);
    }
    return pHead;
}

// Appends straight to the vector with no check for an id already there, which lets the fixture
// hold two waveforms with id 2.
void AddWaveform(CParamData& param, int32_t nId, int32_t nGrayBits, const std::string& strFile)
{
    auto pWave = std::make_unique<Waveform>();
    pWave->WaveId = nId;
    pWave->GrayBits = nGrayBits;
    pWave->WaveformFile = strFile;
    param.m_Waveforms.push_back(std::move(pWave));
}

// GoogleTest builds a new fixture for each test, so a test may change the model freely. The traps
// are two heads named "K", two banks "A" in the first of them, two waveforms with id 2 but
// different gray bits, and id 257, whose low 8 bits equal 1.
struct Model : ::testing::Test {
    CParamData param;
    void SetUp() override
    {
        param.m_PrintHeaders.push_back(MakeHead("K", {{"A", 1}, {"B", 2}, {"A", 3}}));
        param.m_PrintHeaders.push_back(MakeHead("K", {}));
        param.m_PrintHeaders.push_back(MakeHead("C", {{"A", 9}}));
        AddWaveform(param, 1, 1, "w/one.dat");
        AddWaveform(param, 2, 3, "w/two.dat");
        AddWaveform(param, 2, 2, "w/two-again.dat");
        AddWaveform(param, 257, 2, "w/wide.dat");
    }
};

TEST_F(Model, LookupsAreExactAndFirstMatchWins)
{
    EXPECT_NE(param.m_pErrorInforList, nullptr);
    EXPECT_EQ(param.GetPrintHeadCount(), 3);
    EXPECT_EQ(param.GetPrintHeader(0), param.m_PrintHeaders[0].get());
    EXPECT_EQ(param.GetPrintHeader(2), param.m_PrintHeaders[2].get());
    // With three heads the valid indices are 0 to 2, so -1 and 3 are the nearest values outside
    // and must give null.
    EXPECT_EQ(param.GetPrintHeader(-1), nullptr);
    EXPECT_EQ(param.GetPrintHeader(3), nullptr);

    EXPECT_EQ(param.FindPrintHeaderByName("K"), param.m_PrintHeaders[0].get());
    EXPECT_EQ(param.FindPrintHeaderByName("k"), nullptr);
    EXPECT_EQ(param.FindPrintHeaderByName("K "), nullptr);
    PrintHeader& head = *param.m_PrintHeaders[0];
    // The result points into the head's own bank vector, so adding or removing banks can leave it
    // dangling.
    EXPECT_EQ(CParamData::FindBankByName(head, "A"), &head.Banks[0]);
    EXPECT_EQ(CParamData::FindBankByName(head, "b"), nullptr);

    EXPECT_EQ(param.FindWaveformByFile("w/two.dat")->GrayBits, 3);
    // Paths compare as plain text: a backslash is not treated as a slash.
    EXPECT_EQ(param.FindWaveformByFile("w\\two.dat"), nullptr);
    EXPECT_EQ(param.FindWaveformById(2)->WaveformFile, "w/two.dat");
    EXPECT_EQ(param.FindWaveformById(3), nullptr);
}

TEST_F(Model, GrayBitsFollowTheLastBankThatNamesAWaveform)
{
    struct Case {
        const char* pName;
        std::vector<std::pair<std::string, uint8_t>> banks;
        int nGrayBits;
    };
    // The fixture gives id 1 one gray bit, id 2 three (its first entry) and id 257 two. Banks with
    // ids 2 then 1 end at 1, since the later bank replaces the 3; ids 1, 2, 99 end at 3, since 99
    // finds no waveform and leaves the result alone.
    const std::vector<Case> cases = {
        {"no banks", {}, 0},
        {"no bank names a loaded waveform", {{"A", 7}, {"B", 0}}, 0},
        {"the 8-bit id does not match a wider id", {{"A", 1}}, 1},
        {"last naming bank wins", {{"A", 2}, {"B", 1}}, 1},
        {"unknown ids after it are passed over", {{"A", 1}, {"B", 2}, {"C", 99}}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        EXPECT_EQ(param.GetHeadGrayBits(*MakeHead("X", c.banks)), c.nGrayBits);
    }
}

TEST_F(Model, CopyHeadSettingsAppendAndUpdate)
{
    PrintHeader source;
    source.Name = "source";
    source.IsEnable = true;
    source.HeaterEnable = true;
    source.bNeedOutputPageStartSignal = true;
    source.ColorPane = -1;
    source.Xdpi = 600;
    source.Ydpi = 1200;
    source.YStep = 3;
    source.XMMTotalTarget = 12.5f;
    source.YPixelTotalTarget = 8;
    source.YDisableCountL = 1;
    source.YDisableCountR = 2;
    source.HeaterTemperature = 40.5f;
    source.XInvertDirection = true;
    source.XMirrorSwathe = true;
    source.DecelerateJobNum = 6;
    source.FirstOutputSignalOutputMode = 2;
    // The head's name, waveform id and network settings are filled in so that the checks below can
    // show they stay behind.
    source.WaveId = 44;
    source.m_NetParam.RemoteAddress = "10.0.0.1";
    // The values are in field order: Name, IsEnable, ColorPane, DrivePowerVoltage, XLocalMMTarget,
    // XOffset, WaveId. Reordering the struct would silently shift them.
    source.Banks.push_back(PrintNozzleBank{"B", true, 3, 21.0f, 0.5f, 4, 2});
    source.Banks.push_back(PrintNozzleBank{"Q", true, 1, 20.0f, 0.0f, 0, 1});

    PrintHeader snapshot;
    CParamData::CopyPrintHeaderSettings(source, snapshot, CParamData::BankCopyMode::Append);
    EXPECT_EQ(snapshot.Name, "");
    EXPECT_EQ(snapshot.WaveId, 0);
    EXPECT_EQ(snapshot.m_NetParam.RemoteAddress, "");
    EXPECT_TRUE(snapshot.IsEnable && snapshot.HeaterEnable && snapshot.bNeedOutputPageStartSignal);
    EXPECT_TRUE(snapshot.XInvertDirection && snapshot.XMirrorSwathe);
    EXPECT_EQ(snapshot.ColorPane, -1);
    EXPECT_EQ(snapshot.Xdpi, 600);
    EXPECT_EQ(snapshot.Ydpi, 1200);
    EXPECT_EQ(snapshot.YStep, 3);
    EXPECT_EQ(snapshot.XMMTotalTarget, 12.5f);
    EXPECT_EQ(snapshot.YPixelTotalTarget, 8);
    EXPECT_EQ(snapshot.YDisableCountL, 1);
    EXPECT_EQ(snapshot.YDisableCountR, 2);
    EXPECT_EQ(snapshot.HeaterTemperature, 40.5f);
    EXPECT_EQ(snapshot.DecelerateJobNum, 6);
    EXPECT_EQ(snapshot.FirstOutputSignalOutputMode, 2);
    ASSERT_EQ(snapshot.Banks.size(), 2u);
    EXPECT_EQ(snapshot.Banks[0].Name, "B");
    EXPECT_EQ(snapshot.Banks[0].XOffset, 4);

    // Update: same-named banks only; the first of repeated names takes it.
    PrintHeader& target = *param.m_PrintHeaders[0];
    CParamData::CopyPrintHeaderSettings(snapshot, target, CParamData::BankCopyMode::Update);
    EXPECT_EQ(target.Name, "K");
    EXPECT_EQ(target.Xdpi, 600);
    // Bank "Q" of the snapshot has no namesake in the target and is not added, so the count stays
    // at three.
    ASSERT_EQ(target.Banks.size(), 3u);
    EXPECT_EQ(target.Banks[1].Name, "B");
    EXPECT_TRUE(target.Banks[1].IsEnable);
    EXPECT_EQ(target.Banks[1].ColorPane, 3);
    EXPECT_EQ(target.Banks[1].DrivePowerVoltage, 21.0f);
    EXPECT_EQ(target.Banks[1].XLocalMMTarget, 0.5f);
    EXPECT_EQ(target.Banks[1].XOffset, 4);
    EXPECT_EQ(target.Banks[1].WaveId, 2);
    EXPECT_FALSE(target.Banks[0].IsEnable);
    EXPECT_EQ(target.Banks[2].WaveId, 3);
}

TEST_F(Model, RemovalsWriteTheFile)
{
    testsupport::TempDir dir;
    param.ConfigFilePath = dir.file("PrintParam_G5.xml");

    EXPECT_FALSE(param.RemoveWaveformById(5));
    EXPECT_FALSE(param.RemovePrintHeader(-1));
    EXPECT_FALSE(param.RemovePrintHeader(3));
    // The file's existence tells whether a save took place, so the refused calls must come before
    // the first successful removal.
    EXPECT_FALSE(platform::fs::exists(param.ConfigFilePath)) << "nothing removed, nothing written";

    // One call takes out one waveform, the first with that id. Four become three, and the second
    // entry with id 2 is now the one found.
    EXPECT_TRUE(param.RemoveWaveformById(2));
    ASSERT_EQ(param.m_Waveforms.size(), 3u);
    EXPECT_EQ(param.FindWaveformById(2)->WaveformFile, "w/two-again.dat");
    EXPECT_NE(testsupport::readText(param.ConfigFilePath).find("w/two-again.dat"), std::string::npos);
    EXPECT_EQ(testsupport::readText(param.ConfigFilePath).find("w/two.dat"), std::string::npos);

    EXPECT_TRUE(param.RemovePrintHeader(0));
    ASSERT_EQ(param.GetPrintHeadCount(), 2);
    // Later heads move down: "C" was at index 2 and is at 1 once head 0 is gone.
    EXPECT_EQ(param.GetPrintHeader(1)->Name, "C");
    CParamData reread;
    ASSERT_EQ(ReadConfigFile(reread, param.ConfigFilePath), 0);
    EXPECT_EQ(reread.GetPrintHeadCount(), 2);
}

}  // namespace
