// The controller object through its own virtual operations, in the deployed
// library, against emulated boards.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/thread.h"
#include "printport/front/PrintController.h"
#include "tests/front/DeployedLibrary.h"

namespace {

using fronttest::ConfigXml;
using fronttest::DeployedLibrary;

// Drives a controller object from the getPrintController export through its virtual operations,
// and checks return codes, the documents it produces and the requests that reach the emulated
// boards. The fixture gives the object and the library's plain exports separate configurations
// naming different boards, so the traffic of one can be told from that of the other. A test
// creates an object, normally initialises it once with a small XML document, and releases it
// itself. Status documents arrive while the test thread sleeps or polls, so the listener keeps its
// text under a lock and its count in an atomic.
class CountingListener : public CPrintControllerListener {
public:
    // Copies the text up to its terminator, so the test does not depend on how long the caller's
    // buffer lives. The count rises after the text is stored, so whoever sees call n finds the
    // text of call n or a later one.
    void OnHeadStatus(const PrintControllerChar* pszDocument) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_last.assign(pszDocument, pszDocument + std::char_traits<PrintControllerChar>::length(pszDocument));
        ++m_calls;
    }
    int Calls() const { return m_calls.load(); }
    std::u16string Last() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_last;
    }

private:
    std::atomic<int> m_calls{0};
    std::mutex m_lock;
    std::u16string m_last;
};

// Waits (bounded, as a guard against a hang, not as a timing check) until done() holds.
template <typename Done>
bool Eventually(Done done) {
    // At most 1000 sleeps of 10 ms, about 10 seconds. The condition is evaluated again on return,
    // so it must stay true once it has held.
    for (int i = 0; i < 1000 && !done(); ++i) platform::sleepMs(10);
    return done();
}

// Both arguments are spliced in unescaped: the path must hold no quote, ampersand or angle
// bracket, and extra must be complete attributes, such as PrintHeadType="3".
std::string InitDocument(const std::string& path, const char* extra = "") {
    return "<Init><ConfigFile DeviceConfigPath=\"" + path + "\" " + extra + "/></Init>";
}

class ControllerObjectTest : public ::testing::Test {
protected:
    // The object's configuration names the boards from 2 on, the exports' from 0.
    ControllerObjectTest() : library(ConfigXml(2)) {
        // The object's files sit in a subfolder of their own, which has to exist before the
        // configuration is written. The object thus gets boards 2 and 3, the exports 0 and 1.
        objectConfig = library.Folder() + "/object/PrintParam_G5.xml";
        platform::fs::createDirectory(library.Folder() + "/object");
        testsupport::writeText(objectConfig, ConfigXml(2, "true", 2));
        fronttest::CopySampleWaveform(library.Folder() + "/object");
    }
    // The caller owns the result; the fixture keeps no record of it, so each test must release
    // what it creates.
    CPrintControllerBase* NewController() const { return EXPORT_OF(library, getPrintController)(); }

    DeployedLibrary library;
    std::string objectConfig;
};

// A host built by another compiler reaches the operations by their position.
TEST_F(ControllerObjectTest, SlotsAreReachedByTheirPositionInTheVirtualTable) {
    CPrintControllerBase* pObject = NewController();
    ASSERT_NE(pObject, nullptr);
    // The first word of the object is the pointer to its virtual table, and entry 0 is the first
    // virtual function. Inserting or reordering virtual functions shifts the numbers below and
    // breaks hosts that call by position.
    void** vtable = *reinterpret_cast<void***>(pObject);
    // Fits entries that take no argument and return int; the object is passed explicitly as the
    // hidden this. Entries with other signatures need their own cast, as below.
    auto slot = [&](int n) { return reinterpret_cast<int (*)(void*)>(vtable[n])(pObject); };

    EXPECT_EQ(slot(9), 2);
    for (int n : {13, 16, 17, 18, 21, 22, 23, 24, 25, 26, 28}) EXPECT_EQ(slot(n), 0) << "slot " << n;
    EXPECT_EQ(slot(7), 11);  // not initialised: the state is still "loading the configuration"
    EXPECT_EQ(slot(8), 0);
    EXPECT_EQ(slot(20), 0);  // no board to stop spitting
    EXPECT_EQ(reinterpret_cast<float (*)(void*)>(vtable[1])(pObject), 0.0f);
    EXPECT_EQ(reinterpret_cast<int (*)(void*, const char*)>(vtable[2])(pObject, nullptr), -1);
    char buffer[16];
    EXPECT_EQ(reinterpret_cast<int (*)(void*, char*, int)>(vtable[10])(pObject, buffer, sizeof buffer), 10);
    // Itanium ABI: the destructor takes the last two entries (complete, deleting).
    ASSERT_NE(vtable[29], nullptr);
    ASSERT_NE(vtable[30], nullptr);
    EXPECT_NE(vtable[29], vtable[30]);
    // The deleting destructor also frees the memory, so this stands in for delete and pObject must
    // not be used afterwards.
    reinterpret_cast<void (*)(void*)>(vtable[30])(pObject);  // releases it, never initialised
}

TEST_F(ControllerObjectTest, InitialisationDocumentsAndTheirResults) {
    struct Case {
        const char* name;
        std::string document;
        int result;
        int status;  // after the call
    };
    const Case cases[] = {
        {"valid", InitDocument(objectConfig), 0, 1},
        {"root of any name, other children first",
         "<X><Other/><ConfigFile DeviceConfigPath=\"" + objectConfig + "\"/></X>", 0, 1},
        {"no ConfigFile", "<Init><Config DeviceConfigPath=\"" + objectConfig + "\"/></Init>", 1, 5},
        {"no DeviceConfigPath", "<Init><ConfigFile Path=\"" + objectConfig + "\"/></Init>", 1, 5},
        {"missing file", InitDocument(library.Folder() + "/none.xml"), 1, 5},
        {"not well-formed", "<Init><ConfigFile DeviceConfigPath=\"" + objectConfig + "\">", 1, 5},
        {"empty", "", 1, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh object per case, because a second Initialize on the same object is refused with
        // 13 whatever the document.
        CPrintControllerBase* pObject = NewController();
        EXPECT_EQ(pObject->Initialize(c.document.c_str(), nullptr), c.result);
        EXPECT_EQ(pObject->GetDeviceStatus(), c.status);
        delete pObject;
    }
    CPrintControllerBase* pObject = NewController();
    // A null document fails like an empty one, yet it still uses up the object's one
    // initialisation: the valid document that follows gets 13, not 0.
    EXPECT_EQ(pObject->Initialize(nullptr, nullptr), 1);
    // Called again: refused, the boards of the file are not added twice.
    EXPECT_EQ(pObject->Initialize(InitDocument(objectConfig).c_str(), nullptr), 13);
    delete pObject;

    pObject = NewController();
    ASSERT_EQ(pObject->Initialize(InitDocument(objectConfig).c_str(), nullptr), 0);
    EXPECT_EQ(pObject->Initialize(InitDocument(objectConfig).c_str(), nullptr), 13);
    std::vector<char> list(4096);
    ASSERT_EQ(pObject->GetPrintHeadList(list.data(), static_cast<int>(list.size())), 0);
    // Two entries are the boards of one pass over the file; adding them again would give four. The
    // trailing space in the pattern keeps longer element names from being counted.
    EXPECT_EQ(fronttest::CountOf(list.data(), "<PhysicalPrintHead "), 2u);
    delete pObject;
}

TEST_F(ControllerObjectTest, ObjectAndExportsDoNotSeeEachOther) {
    CPrintControllerBase* pObject = NewController();
    ASSERT_EQ(pObject->Initialize(InitDocument(objectConfig).c_str(), nullptr), 0);
    // The exports still report -1 for "not initialised" although the object is already running.
    EXPECT_EQ(EXPORT_OF(library, GetPrintHeadCount)(), -1);
    // The object starts no run log file of its own.
    EXPECT_FALSE(platform::fs::exists(library.Folder() + "/Log_OrvanePrintPort"));

    ASSERT_EQ(EXPORT_OF(library, InitDevice)(nullptr, nullptr, 3), 0);
    EXPECT_EQ(EXPORT_OF(library, GetPrintHeadCount)(), 2);
    std::vector<char> doc(4096);
    // Both sides have a head called Head1, so the name proves nothing; the HIBName address shows
    // whose configuration answered, board 2 for the object and board 0 for the exports.
    ASSERT_EQ(pObject->GetPrintHeadParam("Head1", doc.data(), static_cast<int>(doc.size())), 0);
    EXPECT_NE(std::string(doc.data()).find("HIBName=\"" + fronttest::BoardAddress(2) + "\""), std::string::npos);
    ASSERT_EQ(EXPORT_OF(library, TP_GetPrintHeadParam)("Head1", doc.data(), static_cast<int>(doc.size())), 0);
    EXPECT_NE(std::string(doc.data()).find("HIBName=\"" + fronttest::BoardAddress(0) + "\""), std::string::npos);

    // Shutting down the exports must leave the object working: its status stays 1 and it still
    // takes commands.
    EXPORT_OF(library, UninitDevice)();
    EXPECT_EQ(pObject->GetDeviceStatus(), 1);
    EXPECT_EQ(pObject->PausePrint(), -1);  // every board accepted
    EXPECT_EQ(pObject->ResumePrint(), -1);
    delete pObject;
    EXPECT_EQ(EXPORT_OF(library, GetPrintHeadCount)(), -1);
}

TEST_F(ControllerObjectTest, ListenerGetsEveryCycleUntilTheObjectIsGone) {
    CountingListener listener;
    CPrintControllerBase* pObject = NewController();
    ASSERT_EQ(pObject->Initialize(InitDocument(objectConfig).c_str(), &listener), 0);
    // Waiting for three calls shows that the status repeats rather than being sent once after
    // initialisation.
    ASSERT_TRUE(Eventually([&] { return listener.Calls() >= 3; }));
    const std::u16string text = listener.Last();
    const std::string address = fronttest::BoardAddress(2);
    // rfind with start position 0 can match only at the beginning, so a result of 0 means "starts
    // with". The address is widened character by character, which is enough for ASCII.
    EXPECT_EQ(text.rfind(u"<PrintController><HeadStatus Name=\"Head1\" HIBName=\"" +
                             std::u16string(address.begin(), address.end()) + u"\"",
                         0),
              0u);
    // The closing tag is 18 characters long, so this checks that the document arrives complete.
    EXPECT_EQ(text.substr(text.size() - 18), u"</PrintController>");

    // The listener is a local that outlives the object. Once delete has returned no further call
    // may come, as a host may destroy its listener next.
    delete pObject;
    const int nCalls = listener.Calls();
    platform::sleepMs(300);
    EXPECT_EQ(listener.Calls(), nCalls);
}

TEST_F(ControllerObjectTest, DocumentsOfTheObject) {
    CPrintControllerBase* pObject = NewController();
    ASSERT_EQ(pObject->Initialize(InitDocument(objectConfig).c_str(), nullptr), 0);
    emulator::BoardServer& board = library.Boards().board(2);

    // Reads four bytes, most significant first; at + 3 must lie inside the vector. Bytes 00 00 03
    // E8 give 3 * 256 + 232 = 1000.
    auto bigEndian = [](const std::vector<uint8_t>& b, size_t at) {
        return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
    };
    board.clearRequests();
    EXPECT_EQ(pObject->SpitByDocument(
                  "<S><SpitParam SplitHz=\"1000\" SpitTime=\"0.5\" SpitGrayLevel=\"3\" SpitType=\"1\" Color=\"-1\"/></S>"),
              0);
    const auto spits = board.requests(0x05);
    ASSERT_EQ(spits.size(), 1u);
    // The frequency is at offset 2 of the request and the number of drops at offset 6. That number
    // is frequency times duration: 1000 Hz for 0.5 s gives 500.
    EXPECT_EQ(bigEndian(spits[0].bytes, 2), 1000u);
    EXPECT_EQ(bigEndian(spits[0].bytes, 6), 500u);
    // With no head named and Color -1, the request goes to the second board as well.
    EXPECT_EQ(library.Boards().board(3).requests(0x05).size(), 1u);
    EXPECT_EQ(pObject->StopSpit(), 0);
    EXPECT_EQ(board.requests(0x06).size(), 1u);
    // By name: only the head named.
    board.clearRequests();
    EXPECT_EQ(pObject->SpitByDocument(
                  "<S><SpitParam SplitHz=\"200\" SpitTime=\"1\" SpitType=\"0\"><PrintHead Name=\"Head1\"/></SpitParam></S>"),
              0);
    ASSERT_EQ(board.requests(0x05).size(), 1u);
    EXPECT_EQ(bigEndian(board.requests(0x05)[0].bytes, 6), 200u);
    // Not a document, or no SpitParam: nothing to do.
    EXPECT_EQ(pObject->SpitByDocument("<S>"), 0);
    EXPECT_EQ(pObject->SpitByDocument("<S><Other/></S>"), 0);
    EXPECT_EQ(pObject->SpitByDocument("<S><SpitParam SplitHz=\"x\" SpitTime=\"y\" SpitType=\"0\"><PrintHead Name=\"Nobody\"/></SpitParam></S>"), 0);
    EXPECT_EQ(pObject->SpitByDocument(""), 0);
    EXPECT_EQ(pObject->SpitByDocument(nullptr), 0);
    EXPECT_EQ(board.requests(0x05).size(), 1u);  // none of these reached a board

    const std::string before = testsupport::readText(objectConfig);
    // A WaveApply element with a missing or empty ApplyMode is an error, 1, whereas a document
    // that is null, malformed or without WaveApply counts as nothing to do, 0.
    EXPECT_EQ(pObject->ApplyWaveformsByDocument("<W><WaveApply/></W>"), 1);
    EXPECT_EQ(pObject->ApplyWaveformsByDocument("<W><WaveApply ApplyMode=\"\"/></W>"), 1);
    EXPECT_EQ(pObject->ApplyWaveformsByDocument("<W>"), 0);
    EXPECT_EQ(pObject->ApplyWaveformsByDocument(nullptr), 0);
    EXPECT_EQ(pObject->ApplyWaveformsByDocument("<W><Other/></W>"), 0);
    EXPECT_EQ(testsupport::readText(objectConfig), before);  // none of these wrote the file
    EXPECT_EQ(pObject->ApplyWaveformsByDocument(
                  "<W><WaveApply ApplyMode=\"1\"><WaveForm Color=\"0\" FilePath=\"missing.dat\"/></WaveApply></W>"),
              2);
    const std::string wave = library.Folder() + "/object/waveforms/GH2220_2bit.dat";
    EXPECT_EQ(pObject->ApplyWaveformsByDocument(
                  ("<W><WaveApply ApplyMode=\"1\"><WaveForm Color=\"0\" FilePath=\"" + wave + "\"/></WaveApply></W>").c_str()),
              0);
    // A non-numeric ApplyMode passes, since it is not empty, and with no WaveForm child there is
    // nothing to apply.
    EXPECT_EQ(pObject->ApplyWaveformsByDocument("<W><WaveApply ApplyMode=\"abc\"/></W>"), 0);
    delete pObject;
}

// The planes of an image-file job: colour 0 only (every head of the
// configuration is colour 0); row r has byte r in every column.
void WritePlane(const std::string& path, uint32_t nWidth, uint32_t nRows) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, nWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, nRows);
    // One bit per pixel and one sample, so a row takes nWidth / 8 bytes, 20 for 160 columns; the
    // width must be a multiple of 8.
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
    std::vector<uint8_t> row(nWidth / 8);
    for (uint32_t r = 0; r < nRows; ++r) {
        // The cast keeps the low eight bits, so rows from 256 on repeat the pattern: row 383 is
        // filled with 127.
        std::fill(row.begin(), row.end(), static_cast<uint8_t>(r));
        TIFFWriteScanline(tif, row.data(), r, 0);
    }
    TIFFClose(tif);
}

TEST_F(ControllerObjectTest, ImageFileJobPrintsThePlanesAndEndsLikeEndJob) {
    constexpr uint32_t kColumns = 160, kNozzles = 384;
    // The job is named label.tif, but the file read for colour 0 is label_0.tif; label.tif itself
    // is not created.
    WritePlane(library.Folder() + "/label_0.tif", kColumns, kNozzles);
    const std::string job = library.Folder() + "/label.tif";

    // Without a head family nothing is queued.
    CPrintControllerBase* pUnknown = NewController();
    // An unusable PrintHeadType does not fail Initialize; it shows up when a job is printed, as
    // 10.
    ASSERT_EQ(pUnknown->Initialize(InitDocument(objectConfig, "PrintHeadType=\"x\"").c_str(), nullptr), 0);
    EXPECT_EQ(pUnknown->PrintFromImageFiles(job.c_str()), 10);
    EXPECT_TRUE(library.Boards().board(2).requests(0x07).empty());  // no data mode: no job started
    delete pUnknown;

    CPrintControllerBase* pObject = NewController();
    ASSERT_EQ(pObject->Initialize(InitDocument(objectConfig, "PrintHeadType=\"3\"").c_str(), nullptr), 0);
    // A name without an extension gives 8, while a well-formed name with no plane file behind it
    // gives 1004.
    EXPECT_EQ(pObject->PrintFromImageFiles((library.Folder() + "/nodot").c_str()), 8);
    EXPECT_EQ(pObject->PrintFromImageFiles((library.Folder() + "/other.tif").c_str()), 1004);
    ASSERT_EQ(pObject->PrintFromImageFiles(job.c_str()), 0);

    for (int b : {2, 3}) {
        emulator::BoardServer& board = library.Boards().board(static_cast<size_t>(b));
        ASSERT_TRUE(board.waitFor([](const emulator::PagePathState& s) { return s.held >= 1; }, 10000)) << b;
        const std::vector<emulator::DecodedPage> pages = board.heldPages();
        ASSERT_FALSE(pages.empty());
        const emulator::DecodedPage& page = pages.back();
        ASSERT_EQ(page.linesPerPlane, kNozzles);
        ASSERT_EQ(page.columns, kColumns);
        for (size_t line : {size_t{0}, size_t{1}, size_t{200}, size_t{383}})
            for (size_t column : {size_t{0}, size_t{7}, size_t{8}, size_t{159}})
                EXPECT_EQ(page.pixel(0, line, column), (line >> (7 - column % 8)) & 1u) << line << "," << column;
        // The page is held until triggered, so both boards are triggered before EndJob. It then
        // counts as one printed page, although two boards printed it.
        board.trigger();
    }
    EXPECT_EQ(pObject->EndJob(), 0);
    EXPECT_EQ(pObject->GetPrintedPages(), 1);
    delete pObject;
}

TEST_F(ControllerObjectTest, DestroyingWhileAJobRunsIsSafe) {
    WritePlane(library.Folder() + "/label_0.tif", 160, 384);
    CountingListener listener;
    CPrintControllerBase* pObject = NewController();
    ASSERT_EQ(pObject->Initialize(InitDocument(objectConfig, "PrintHeadType=\"3\"").c_str(), &listener), 0);
    ASSERT_EQ(pObject->PrintFromImageFiles((library.Folder() + "/label.tif").c_str()), 0);
    // A second job is queued while the first still has its page untriggered, so the object is
    // deleted with work outstanding.
    ASSERT_EQ(pObject->PrintFromImageFiles((library.Folder() + "/label.tif").c_str()), 0);
    delete pObject;  // pages unprinted, send threads and query thread running
    const int nCalls = listener.Calls();
    platform::sleepMs(200);
    EXPECT_EQ(listener.Calls(), nCalls);
}

// A listener runs on the query thread, the one that refreshes the boards'
// printed counts: EndJob called there reads the boards itself instead of
// waiting for counts nobody refreshes.
TEST_F(ControllerObjectTest, EndJobFromTheListenerReturnsOnceThePagesArePrinted) {
    class EndingListener : public CPrintControllerListener {
    public:
        void OnHeadStatus(const PrintControllerChar*) override {
            if (pObject.load() == nullptr || bEntered.exchange(true)) return;
            nResult = pObject.load()->EndJob();
        }
        std::atomic<CPrintControllerBase*> pObject{nullptr};
        std::atomic<bool> bEntered{false};
        std::atomic<int> nResult{-9};
    } listener;
    WritePlane(library.Folder() + "/label_0.tif", 160, 384);
    CPrintControllerBase* pController = NewController();
    ASSERT_EQ(pController->Initialize(InitDocument(objectConfig, "PrintHeadType=\"3\"").c_str(), &listener), 0);
    ASSERT_EQ(pController->PrintFromImageFiles((library.Folder() + "/label.tif").c_str()), 0);
    for (size_t b : {2u, 3u})
        ASSERT_TRUE(library.Boards().board(b).waitFor([](const emulator::PagePathState& s) { return s.held >= 1; },
                                                      10000));
    listener.pObject = pController;
    ASSERT_TRUE(Eventually([&] { return listener.bEntered.load(); }));
    platform::sleepMs(200);  // EndJob waits on the query thread meanwhile; no outcome depends on it
    for (size_t b : {2u, 3u}) library.Boards().board(b).trigger();
    const bool bReturned = Eventually([&] { return listener.nResult.load() != -9; });
    if (!bReturned) pController->AbortPrint();  // the wait would never end: fail instead of hanging
    EXPECT_TRUE(bReturned) << "EndJob on the query thread waited for counts only that thread refreshes";
    EXPECT_TRUE(Eventually([&] { return listener.nResult.load() != -9; }));
    EXPECT_EQ(listener.nResult.load(), 0);
    delete pController;
}

}  // namespace
