#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>

#include "common/platform/receiver_link.h"
#include "common/program_end.h"
#include "tests/support/receiver_double.h"
#include "tests/support/receiver_fixture.h"
#include "tests/support/screen_text.h"
#include "tests/support/temp_dir.h"

namespace tarn {
namespace {

using test::failureOf;

using platform::ReceiverLink;

using namespace std::chrono_literals;

constexpr const char* kSpec = "COM1:19200,O,7,1,RS,CS0,DS0";

class LinkTest : public test::ReceiverInFolder {
 protected:
  test::WorkingDirectory cwd{dir.path()};

  // Waits until the kernel holds count bytes for the port, so the next refill sees them all.
  static void awaitKernelBytes(int fd, int count) {
    for (int tries = 0; tries < 200; ++tries) {
      int held = 0;
      ::ioctl(fd, FIONREAD, &held);
      if (held >= count) return;
      pollfd ready{fd, POLLIN, 0};
      ::poll(&ready, 1, 10);
    }
    FAIL() << "bytes did not arrive";
  }
};

TEST_F(LinkTest, SendsTheTextAndOneCarriageReturn) {
  ReceiverLink link;
  link.open(kSpec);
  link.sendLine("*CLS");
  link.sendLine(":LED:ACT 1");
  ASSERT_TRUE(receiver.waitForLines(2, 2s));
  EXPECT_EQ(receiver.received(), std::string("\x2a\x43\x4c\x53\x0d") + ":LED:ACT 1\r");
}

TEST_F(LinkTest, IsRawSoRepliesArriveUnchanged) {
  ReceiverLink link;
  link.open(kSpec);
  termios settings{};
  ASSERT_EQ(::tcgetattr(link.fd(), &settings), 0);
  EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0U);
  EXPECT_EQ(settings.c_iflag & (ICRNL | IXON | ISTRIP), 0U);
  EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B19200));
  EXPECT_EQ(settings.c_cc[VMIN], 1);

  receiver.send("scpi > +713392\r\nscpi > ");
  awaitKernelBytes(link.fd(), 23);
  std::string got;
  while (link.bytesWaiting() > 0) got.push_back(static_cast<char>(link.readByte()));
  EXPECT_EQ(got, "scpi > +713392\r\nscpi > ");
  EXPECT_EQ(link.bytesWaiting(), 0U);
}

TEST_F(LinkTest, HoldsFiveHundredTwelveBytesAndLeavesABurstBeyondThemToTheKernel) {
  ReceiverLink link;
  link.open(kSpec);
  receiver.send(std::string(512, 'a'));
  awaitKernelBytes(link.fd(), 512);
  EXPECT_EQ(link.bytesWaiting(), 512U);
  for (int i = 0; i < 512; ++i) link.readByte();

  // A network bridge delivers a whole status report in one write: nothing of it is lost, so
  // nothing overflows.
  std::string burst;
  for (int i = 0; i < 1598; ++i) burst.push_back(static_cast<char>('!' + i % 90));
  receiver.send(burst);
  awaitKernelBytes(link.fd(), 1598);
  EXPECT_EQ(link.bytesWaiting(), 512U);
  std::string got;
  while (got.size() < burst.size()) {
    ASSERT_GT(link.bytesWaiting(), 0U);
    got.push_back(static_cast<char>(link.readByte()));
  }
  EXPECT_EQ(got, burst);
  EXPECT_EQ(link.bytesWaiting(), 0U);

  ReceiveBuffer full;
  for (int i = 0; i < 513; ++i) full.push('b');
  EXPECT_EQ(full.size(), 512U);
  EXPECT_TRUE(full.overflow);
}

TEST_F(LinkTest, ReadsSevenDataBits) {
  ReceiverLink link;
  link.open(kSpec);
  // The parity bit as a bridge running 8N1 hands it on.
  receiver.send("\xF3\xE3\xF0\xE9 > +5\r\n");
  awaitKernelBytes(link.fd(), 10);
  std::string got;
  while (link.bytesWaiting() > 0) got.push_back(static_cast<char>(link.readByte()));
  EXPECT_EQ(got, "scpi > +5\r\n");
}

TEST_F(LinkTest, AStalledLineWaitsThroughItsHookAndTheLastCommandIsSkipped) {
  ReceiverLink link;
  link.open(kSpec);
  // The far end stops the line's output, as a receiver's XOFF or a suspended bridge does.
  const int slave = ::open(receiver.slavePath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  ASSERT_EQ(::tcflow(slave, TCOOFF), 0);
  int stalls = 0;
  link.awaitRoom = [&](int) {
    ++stalls;
    endProgram();
  };
  bool ended = false;
  try {
    for (int i = 0; i < 100'000; ++i) link.sendLine(":PTIM:TCOD?");
  } catch (const ProgramEnd&) {
    ended = true;
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(stalls, 1);
  EXPECT_FALSE(link.sendLineIfRoom(":LED:ACT 0"));
  link.close();  // must not wait for the stopped line
  EXPECT_FALSE(link.isOpen());
  ::tcflow(slave, TCOON);
  ::close(slave);
}

TEST_F(LinkTest, AHangUpIsADeviceIoErrorAtTheNextRead) {
  ReceiverLink link;
  link.open(kSpec);
  EXPECT_EQ(link.bytesWaiting(), 0U);
  receiver.hangUp();
  pollfd hung{link.fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&hung, 1, 2000), 1);
  EXPECT_GE(link.bytesWaiting(), 1U);
  EXPECT_FALSE(link.usable());
  EXPECT_EQ(failureOf([&] { link.readByte(); }), "Device I/O error");
}

TEST_F(LinkTest, IsForOneProgramAtATime) {
  ReceiverLink first;
  first.open(kSpec);
  ReceiverLink second;
  EXPECT_EQ(failureOf([&] { second.open(kSpec); }), "Permission denied");
  first.sendLine("*CLS");
  EXPECT_TRUE(receiver.waitForLines(1, 2s));
  first.close();
  EXPECT_EQ(failureOf([&] { second.open(kSpec); }), "no failure");
}

TEST_F(LinkTest, APortThatIsNotThereIsDeviceUnavailable) {
  std::filesystem::create_symlink(dir / "gone", dir / "COM2");
  ReceiverLink link;
  EXPECT_EQ(failureOf([&] { link.open("COM2:9600,O,7,1,RS,CS0,DS0"); }), "Device unavailable");
  std::filesystem::remove(dir / "COM2");
  dir.write("COM2", "not a terminal");
  EXPECT_EQ(failureOf([&] { link.open("COM2:9600,O,7,1,RS,CS0,DS0"); }), "Device unavailable");
}

TEST_F(LinkTest, CloseDrainsWhatWasSent) {
  ReceiverLink link;
  link.open(kSpec);
  link.sendLine(":LED:ACT 0");
  link.close();
  EXPECT_FALSE(link.isOpen());
  EXPECT_TRUE(receiver.waitForText(":LED:ACT 0\r", 2s));
}

// Tests read what a program sent once it has ended; its last bytes must be there by then, however
// late the double's reader runs. Bytes that only begin like the double's own marker stay the
// program's.
TEST_F(LinkTest, TheDoubleHasAllThatAProgramSentBeforeItEnded) {
  const std::string sent = ":LED:ACT 1\r" + std::string("\0tarn\0x\r", 8) + ":LED:ACT 0\r";
  for (int round = 0; round < 20; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int fd = ::open(receiver.slavePath().c_str(), O_WRONLY | O_NOCTTY);
      const bool whole =
          fd >= 0 && ::write(fd, sent.data(), sent.size()) == static_cast<ssize_t>(sent.size());
      ::_exit(whole ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(status, 0);
    const auto lines = receiver.lines();
    ASSERT_EQ(lines.size(), 3U * static_cast<unsigned>(round + 1)) << "round " << round;
    EXPECT_EQ(lines[lines.size() - 2].text, std::string("\0tarn\0x", 7));
    EXPECT_EQ(lines.back().text, ":LED:ACT 0");
  }
  std::string all;
  for (int round = 0; round < 20; ++round) all += sent;
  EXPECT_EQ(receiver.received(), all);
}

}  // namespace
}  // namespace tarn
