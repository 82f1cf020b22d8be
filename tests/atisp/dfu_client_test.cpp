// The bootloader commands on the wire: request type, request, value, index,
// length and payload of every transfer.
#include "atisp/dfu_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/atisp/fake_transport.h"

namespace atisp::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Fixture that joins the client to the scripted transport. A test queues the answers in t first,
// in the order the client will ask for them, then makes one client call and compares t.sent with
// the expected requests. An IN request with no queued answer fails, so a missing or extra
// GETSTATUS shows up as an error.
class DfuClientTest : public ::testing::Test {
 protected:
  DfuClientTest() : client(t) { t.open = true; }

  void ExpectSent(std::size_t i, const ControlSetup& setup, std::vector<std::uint8_t> data = {}) {
    // Guards the index below. A fatal assertion leaves only this helper, so the calling test runs
    // on to its next check.
    ASSERT_LT(i, t.sent.size());
    const ControlSetup& s = t.sent[i].setup;
    EXPECT_EQ(s.request_type, setup.request_type) << "transfer " << i;
    EXPECT_EQ(s.request, setup.request) << "transfer " << i;
    EXPECT_EQ(s.value, setup.value) << "transfer " << i;
    EXPECT_EQ(s.index, setup.index) << "transfer " << i;
    EXPECT_EQ(s.length, setup.length) << "transfer " << i;
    // The fake stores no data for an IN request, so there is a payload to compare only for OUT.
    if (setup.request_type == kRequestTypeOut) {
      EXPECT_THAT(t.sent[i].data, ElementsAreArray(data)) << "transfer " << i;
    }
  }

  // Declared before client because members are built in this order and client is constructed from
  // t.
  FakeTransport t;
  DfuClient client;
};

struct ConfigCase {
  ConfigByteAddress where;
  std::uint8_t value;
};

TEST_F(DfuClientTest, ReadConfigByteSendsReadCommandThenUploadsOneByte) {
  for (const ConfigCase c : {ConfigCase{{0x00, 0x00}, 0x12}, ConfigCase{{0x01, 0x05}, 0xFE}, ConfigCase{{0x02, 0x00}, 0x7B}}) {
    // Dropping the earlier requests lets each case count its transfers from 0.
    t.sent.clear();
    // Answers are taken in queue order: this one by the GETSTATUS after the command, the data byte
    // by the upload.
    t.Status(kStatusOk);
    t.Data({c.value});
    std::uint8_t value = 0;
    ASSERT_EQ(client.ReadConfigByte(c.where, value), 0);
    EXPECT_EQ(value, c.value);
    ASSERT_EQ(t.sent.size(), 3u);
    ExpectSent(0, Dnload(3), {0x05, c.where.group, c.where.index});
    ExpectSent(1, GetStatus());
    ExpectSent(2, Upload(1));
  }
}

TEST_F(DfuClientTest, WriteConfigByteSendsGroupIndexAndValue) {
  t.Status(kStatusOk);
  ASSERT_EQ(client.WriteConfigByte({0x01, 0x05}, 0xFF), 0);
  ASSERT_EQ(t.sent.size(), 2u);
  ExpectSent(0, Dnload(4), {0x04, 0x01, 0x05, 0xFF});
  ExpectSent(1, GetStatus());
}

TEST_F(DfuClientTest, EraseWaitsWhileBusyForThePollTimeGiven) {
  // The first busy answer asks for 300 ms and is obeyed. The second asks for 0, which the client
  // raises to its minimum so that it doesn't poll in a tight loop. The third ends the wait, giving
  // one download and three GETSTATUS requests.
  t.Status(kStatusOk, kStateDnBusy, 300);
  t.Status(kStatusOk, kStateDnBusy, 0);
  t.Status(kStatusOk);
  ASSERT_EQ(client.EraseChip(), 0);
  ASSERT_EQ(t.sent.size(), 4u);
  ExpectSent(0, Dnload(3), {0x04, 0x00, 0xFF});
  ExpectSent(1, GetStatus());
  ExpectSent(2, GetStatus());
  ExpectSent(3, GetStatus());
  EXPECT_THAT(t.sleeps, ElementsAre(300u, DfuClient::kMinPollMilliseconds));
}

TEST_F(DfuClientTest, BusyForeverEndsInATimeout) {
  // Queues more busy answers than the client should use. If they ran out, the fake would return -1
  // and the call would end in a transfer error instead of the timeout.
  for (int i = 0; i < 100; ++i) t.Status(kStatusOk, kStateDnBusy, 1000);
  EXPECT_EQ(client.EraseChip(), ISP_ERR_BUSY_TIMEOUT);
  unsigned waited = 0;
  for (unsigned s : t.sleeps) waited += s;
  EXPECT_LE(waited, DfuClient::kMaxBusyWaitMilliseconds);
}

struct FailingStatus {
  std::uint8_t status;
  int expected;
};

TEST_F(DfuClientTest, FailingStatusIsClearedAndMapped) {
  // Address and target errors both become ISP_ERR_ADDRESS, while an unknown status falls back to
  // the error of the running command, here erase. The third transfer must be CLRSTATUS, so that
  // the bootloader leaves its error state before the next command.
  for (const FailingStatus c : {FailingStatus{kStatusErrErase, ISP_ERR_ERASE}, FailingStatus{kStatusErrAddress, ISP_ERR_ADDRESS},
                                FailingStatus{kStatusErrTarget, ISP_ERR_ADDRESS}, FailingStatus{kStatusErrUnknown, ISP_ERR_ERASE}}) {
    t.sent.clear();
    t.Status(c.status, kStateDfuError);
    EXPECT_EQ(client.EraseChip(), c.expected) << int(c.status);
    ASSERT_EQ(t.sent.size(), 3u);
    ExpectSent(2, ClrStatus());
  }
}

TEST_F(DfuClientTest, BlankCheckPassing) {
  t.Status(kStatusOk);
  // A marker value: a passing check must leave the caller's address untouched.
  std::uint16_t at = 0xBEEF;
  ASSERT_EQ(client.BlankCheck(0x0000, 0x7FFF, at), 0);
  ASSERT_EQ(t.sent.size(), 2u);
  // Start and end go high byte first, and the end is inclusive: 0x7FFF is sent as 7F FF.
  ExpectSent(0, Dnload(6), {0x03, 0x01, 0x00, 0x00, 0x7F, 0xFF});
  EXPECT_EQ(at, 0xBEEF);
}

TEST_F(DfuClientTest, BlankCheckFailingUploadsTheAddressBeforeClearing) {
  t.Status(kStatusErrCheckErased, kStateUploadIdle);
  // The failing address arrives high byte first, so 12 34 reads as 0x1234.
  t.Data({0x12, 0x34});
  std::uint16_t at = 0;
  ASSERT_EQ(client.BlankCheck(0x0000, 0x7FFF, at), ISP_ERR_BLANK_CHECK);
  EXPECT_EQ(at, 0x1234);
  ASSERT_EQ(t.sent.size(), 4u);
  ExpectSent(1, GetStatus());
  ExpectSent(2, Upload(2));
  ExpectSent(3, ClrStatus());
}

TEST_F(DfuClientTest, ProgramPagePayloadIsHeaderPaddingDataAndSuffix) {
  struct Case {
    std::uint16_t start;
    std::size_t count;
  };
  // The cases are a full page, one byte on a 32-byte boundary, an unaligned start and the last
  // page of flash. For 0x0105 with 0x7B bytes, the end is 0x0105 + 0x7B - 1 = 0x017F, the last
  // byte of its page.
  for (const Case c : {Case{0x0000, 128}, Case{0x0080, 1}, Case{0x0105, 0x7B}, Case{0x7F80, 128}}) {
    t.sent.clear();
    t.Status(kStatusOk, kStateDnBusy);
    t.Status(kStatusOk);
    std::vector<std::uint8_t> data(c.count);
    // Values start at 1, so no data byte can be mistaken for the zero padding around it.
    for (std::size_t i = 0; i < c.count; ++i) data[i] = static_cast<std::uint8_t>(i + 1);
    ASSERT_EQ(client.ProgramPage(c.start, data), 0);
    const unsigned end = c.start + c.count - 1;
    // The padding repeats the start address's offset within 32 bytes: 0x0105 % 32 = 5, and 0x0080
    // % 32 = 0.
    const std::size_t pad = c.start % 32;
    // Header, padding, data and suffix add up to 32 + 5 + 123 + 16 = 176 bytes for the 0x0105
    // case. Whatever isn't set below must be sent as zero, including the suffix.
    std::vector<std::uint8_t> expected(32 + pad + c.count + 16, 0);
    expected[0] = 0x01;
    expected[2] = static_cast<std::uint8_t>(c.start >> 8);
    expected[3] = static_cast<std::uint8_t>(c.start & 0xFF);
    expected[4] = static_cast<std::uint8_t>(end >> 8);
    expected[5] = static_cast<std::uint8_t>(end & 0xFF);
    std::copy(data.begin(), data.end(), expected.begin() + static_cast<std::ptrdiff_t>(32 + pad));
    ExpectSent(0, Dnload(static_cast<std::uint16_t>(expected.size())), expected);
    ExpectSent(1, GetStatus());
    ExpectSent(2, GetStatus());
  }
}

TEST_F(DfuClientTest, ProgramPageRefusesRangesOutsideOnePage) {
  std::vector<std::uint8_t> two(2, 0);
  std::vector<std::uint8_t> too_many(129, 0);
  // Two bytes at 0x007F would end at 0x0080, in the next page. The other calls give more than 128
  // bytes, run past 0x7FFF, or give no data. Each must be refused before anything is sent.
  EXPECT_EQ(client.ProgramPage(0x007F, two), ISP_ERR_BAD_ARGUMENT);
  EXPECT_EQ(client.ProgramPage(0x0000, too_many), ISP_ERR_BAD_ARGUMENT);
  EXPECT_EQ(client.ProgramPage(0x7FFF, two), ISP_ERR_BAD_ARGUMENT);
  EXPECT_EQ(client.ProgramPage(0x0000, {}), ISP_ERR_BAD_ARGUMENT);
  EXPECT_TRUE(t.sent.empty());
}

TEST_F(DfuClientTest, ProgramFailureIsProgramError) {
  t.Status(kStatusErrWrite, kStateDfuError);
  std::vector<std::uint8_t> data(4, 0);
  EXPECT_EQ(client.ProgramPage(0x0000, data), ISP_ERR_PROGRAM);
}

TEST_F(DfuClientTest, ReadFlashDisplaysTheRangeThenUploadsIt) {
  t.Status(kStatusOk);
  t.Data({9, 8, 7, 6});
  std::uint8_t out[4] = {};
  // The length comes from the span: four bytes from 0x1230 give the inclusive end 0x1233 in the
  // command.
  ASSERT_EQ(client.ReadFlash(0x1230, out), 0);
  EXPECT_THAT(out, ElementsAre(9, 8, 7, 6));
  ASSERT_EQ(t.sent.size(), 3u);
  ExpectSent(0, Dnload(6), {0x03, 0x00, 0x12, 0x30, 0x12, 0x33});
  ExpectSent(2, Upload(4));
}

TEST_F(DfuClientTest, StartApplicationByResetOrJumpThenEmptyDownload) {
  // One status answer is enough, because GETSTATUS follows the start command but not the empty
  // download that sets it off.
  t.Status(kStatusOk);
  ASSERT_EQ(client.StartApplication(false, 0), 0);
  ASSERT_EQ(t.sent.size(), 3u);
  ExpectSent(0, Dnload(3), {0x04, 0x03, 0x00});
  ExpectSent(2, Dnload(0), {});

  t.sent.clear();
  t.Status(kStatusOk);
  ASSERT_EQ(client.StartApplication(true, 0x1234), 0);
  ASSERT_EQ(t.sent.size(), 3u);
  ExpectSent(0, Dnload(5), {0x04, 0x03, 0x01, 0x12, 0x34});
  ExpectSent(2, Dnload(0), {});
}

TEST_F(DfuClientTest, TransferFailureAndClosedLink) {
  t.fail_transfers = true;
  EXPECT_EQ(client.EraseChip(), ISP_ERR_TRANSFER);
  t.fail_transfers = false;
  // With the link closed the client must refuse before making a request, unlike the failed
  // transfer above, which did reach the transport.
  t.open = false;
  t.sent.clear();
  EXPECT_EQ(client.EraseChip(), ISP_ERR_NOT_OPEN);
  EXPECT_TRUE(t.sent.empty());
}

TEST_F(DfuClientTest, PingClearsAnErrorStateLeftBehind) {
  t.Status(kStatusErrWrite, kStateDfuError);
  // Finding an old error isn't a failure of Ping: it clears the error and still returns 0.
  ASSERT_EQ(client.Ping(), 0);
  ASSERT_EQ(t.sent.size(), 2u);
  ExpectSent(0, GetStatus());
  ExpectSent(1, ClrStatus());
}

}  // namespace
}  // namespace atisp::test
