// The board error-code table and handler, in process.
#include <gtest/gtest.h>

#include <vector>

#include "platform/msgbox.h"
#include "printport/diag/RunLog.h"
#include "printport/front/BoardErrorCodes.h"
#include "tests/support/TestSupport.h"

using platform::text::WideString;

TEST(BoardErrorCodeTable, BoardsFromIndex100OnGrowTheTable) {
    testsupport::TempDir dir;
    printport::StartNewLogFile();
    printport::SetLogGate(true);
    std::vector<WideString> boxes;
    platform::setMessageBoxCapture([&](const WideString&, const WideString& text) { boxes.push_back(text); });

    // An index the table has not reached yet reads as 0.
    EXPECT_EQ(printport::LastBoardErrorCode(150), 0u);
    printport::CParamDataRef none;
    printport::HandleBoardErrorCode(1005, 150, none);
    EXPECT_EQ(printport::LastBoardErrorCode(150), 1005u);
    // Growing the table up to index 150 leaves the entries below it at 0.
    EXPECT_EQ(printport::LastBoardErrorCode(99), 0u);
    // Without a state there is nothing to abort, but the operator is told.
    printport::HandleBoardErrorCode(1013, 150, none);
    printport::HandleBoardErrorCode(1013, 150, none);
    // The capture refers to the local list, so it is taken off before the first ASSERT, which
    // could leave the test early.
    platform::setMessageBoxCapture({});
    printport::SetLogGate(false);

    // Three codes were handled but only one box came up: the repeated 1013 does not tell the
    // operator twice.
    ASSERT_EQ(boxes.size(), 1u);
    const std::string log = testsupport::readText(printport::CurrentLogFilePath());
    EXPECT_NE(log.find("ErrorCode from Board, HeadBoardIndex=150, ErrorCode = 1005(0x 3ED)"), std::string::npos);
    EXPECT_NE(log.find("Error: BoardStatus_ErrCode_PowerDownDetected !!!"), std::string::npos);
    // A negative index also reads as 0.
    EXPECT_EQ(printport::LastBoardErrorCode(-1), 0u);
}
