// Which adapter stands behind a COM port: sysfs followed to the USB device, the chip told by its
// ids, ftdi:DESCRIPTOR parsed, and the --list-ports note.

#include <gtest/gtest.h>

#include <sstream>

#include "platform/bitbang/bitbang_port_note.h"
#include "platform/bitbang/com_port_plan.h"
#include "platform/bitbang/ftdi_descriptor.h"
#include "platform/serial/port_list.h"
#include "support/fake_sysfs.h"

namespace pellamorvint {
namespace {

using Kind = ComPortPlan::Kind;

// Follows each tty from its class link to the USB interface and on to the parent device. The
// interface's bInterfaceNumber picks the chip interface and the parent supplies ids, serial, bus
// and address. ttyUSB6, for example, sits on interface 3 of a 0403:6011 device, so its plan must
// say interface D. The by-id path must first resolve to ttyUSB2, whose interface 1 gives B.
TEST(FtdiAdapters, TtysAreFollowedToTheirUsbInterfaceAndDevice) {
  testing::FakeSysfs sysfs = testing::adapterMachine();
  struct Case {
    const char* device;
    Kind kind;
    // Carries 0x before each id, which the shown form leaves out, and no interface letter, since
    // chipInterface holds that separately.
    const char* openString;  // for bit-bang
    ChipInterface chipInterface;
    const char* shown;  // for bit-bang: the descriptor; else a part of the message
  };
  // Ids alone do not settle the outcome. ttyUSB1, ttyUSB4 and ttyUSB5 share 0403:6015 and
  // bcdDevice 1000 and differ in product name, yet only the FT231X may bit-bang. ttyUSB0 and
  // ttyUSB7 share 0403:6001 and are told apart by bcdDevice, 0600 against 0400. ttyUSB3 has no
  // serial, so bus 2 and address 9 become d:002/009.
  const Case cases[] = {
      {"/dev/ttyUSB0", Kind::bitBang, "s:0x0403:0x6001:A50285BI", ChipInterface::a,
       "s:0403:6001:A50285BI"},
      {"/dev/serial/by-id/usb-FTDI_Dual_RS232-HS_FT2232H7-if01-port0", Kind::bitBang,
       "s:0x0403:0x6010:FT2232H7", ChipInterface::b, "s:0403:6010:FT2232H7"},
      {"/dev/ttyUSB6", Kind::bitBang, "s:0x0403:0x6011:FT4232Q", ChipInterface::d,
       "s:0403:6011:FT4232Q"},
      {"/dev/ttyUSB3", Kind::bitBang, "d:002/009", ChipInterface::a, "d:002/009"},  // no serial
      {"/dev/ttyUSB4", Kind::bitBang, "s:0x0403:0x6015:DN04XYZ", ChipInterface::a,
       "s:0403:6015:DN04XYZ"},  // FT231X: every modem line
      {"/dev/ttyUSB8", Kind::bitBang, "s:0x0403:0x6014:FT232H01", ChipInterface::a,
       "s:0403:6014:FT232H01"},
      {"/dev/ttyUSB1", Kind::refused, "", ChipInterface::a,
       "COM1 (/dev/ttyUSB1): cannot bit-bang: the FT230X package has no DTR, DSR or DCD pin, "
       "which carry the module's clock, analogue and digital inputs; use an adapter with an "
       "FT232R, FT231X, FT232H, FT2232H or FT4232H. Inputs read FFh"},
      {"/dev/ttyUSB5", Kind::refused, "", ChipInterface::a, "the FT234XD package has no DTR"},
      {"/dev/ttyUSB7", Kind::refused, "", ChipInterface::a,
       "the chip FTDI 6001 (bcdDevice 0400) is not one with synchronous bit-bang"},
      {"/dev/ttyS1", Kind::systemCalls, "", ChipInterface::a, "COM1 (/dev/ttyS1): not an FTDI"},
      {"/dev/ttyACM0", Kind::systemCalls, "", ChipInterface::a, "not an FTDI adapter"},
      {"/dev/ttyUSB9", Kind::absent, "", ChipInterface::a, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    // The port index counts from zero, so 0 is reported as COM1. The device name must come back as
    // it was given: the by-id path stays in the plan although it leads to ttyUSB2.
    const ComPortPlan plan = planComPort(sysfs, 0, c.device);
    EXPECT_EQ(plan.kind, c.kind);
    EXPECT_EQ(plan.target.comName, "COM1");
    EXPECT_EQ(plan.target.deviceName, c.device);
    // The target's descriptor fields are compared for bit-bang plans alone; the interface in the
    // other rows is a filler that no check reads.
    if (c.kind == Kind::bitBang) {
      EXPECT_EQ(plan.target.openString, c.openString);
      EXPECT_EQ(plan.target.chipInterface, c.chipInterface);
      EXPECT_EQ(plan.target.shownDescriptor, c.shown);
      EXPECT_EQ(plan.message, "");
    } else {
      EXPECT_NE(plan.message.find(c.shown), std::string::npos) << plan.message;
    }
  }
}

// Parsing also normalises: ids are padded to four hex digits and bus and address to three decimal
// ones, so d:3/17@C is shown as d:003/017@C and opened as d:003/017 on interface C.
TEST(FtdiAdapters, DescriptorsParseIntoWhatLibftdiOpens) {
  struct Case {
    const char* device;
    const char* shown;  // empty: malformed
    const char* openString;
    ChipInterface chipInterface;
  };
  // Edges worth keeping: a serial may itself contain a colon (FT12:34), so splitting has to stop
  // after the product id. An i: form without an index opens as index 0 but is shown without it.
  // 10403 does not fit a 16-bit id, bus 0 is refused, address 200 is beyond USB's highest, 127,
  // and the interface letter must be a capital from A to D.
  const Case cases[] = {
      {"ftdi:s:0403:6001:A50285BI", "s:0403:6001:A50285BI", "s:0x0403:0x6001:A50285BI",
       ChipInterface::a},
      {"ftdi:s:0x0403:0x6010:FT12:34@B", "s:0403:6010:FT12:34@B", "s:0x0403:0x6010:FT12:34",
       ChipInterface::b},
      {"ftdi:d:001/004", "d:001/004", "d:001/004", ChipInterface::a},
      {"ftdi:d:3/17@C", "d:003/017@C", "d:003/017", ChipInterface::c},
      {"ftdi:i:0x0403:0x6015", "i:0403:6015", "i:0x0403:0x6015:0", ChipInterface::a},
      {"ftdi:i:403:6011:2@D", "i:0403:6011:2@D", "i:0x0403:0x6011:2", ChipInterface::d},
      {"ftdi:", "", "", ChipInterface::a},
      {"ftdi:x:0403:6001", "", "", ChipInterface::a},
      {"ftdi:s:0403:6001", "", "", ChipInterface::a},   // no serial number
      {"ftdi:s:0403:6001:", "", "", ChipInterface::a},  // an empty one
      {"ftdi:s:10403:6001:A", "", "", ChipInterface::a},
      {"ftdi:s:0403:60g1:A", "", "", ChipInterface::a},
      {"ftdi:d:0/4", "", "", ChipInterface::a},
      {"ftdi:d:1/2/3", "", "", ChipInterface::a},
      {"ftdi:d:1/200", "", "", ChipInterface::a},
      {"ftdi:i:0403", "", "", ChipInterface::a},
      {"ftdi:i:0403:6015:x", "", "", ChipInterface::a},
      {"ftdi:s:0403:6001:A@E", "", "", ChipInterface::a},
      {"ftdi:d:001/004@", "", "", ChipInterface::a},
      {"ftdi:d:001/004@b", "", "", ChipInterface::a},
      {"s:0403:6001:A", "", "", ChipInterface::a},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    // Fresh for each row, so a message left by an earlier malformed row cannot satisfy the checks
    // of a later one.
    std::string error;
    const std::optional<FtdiDescriptor> descriptor = parseFtdiDevice(c.device, error);
    if (*c.shown == '\0') {
      EXPECT_FALSE(descriptor);
      // Searching backwards from position 0 can match only at the start, which makes this a
      // starts-with check.
      EXPECT_EQ(error.rfind(std::string("malformed FTDI adapter '") + c.device + "': ", 0), 0u)
          << error;
      EXPECT_NE(error.find("expected ftdi:s:VID:PID:SERIAL, ftdi:d:BUS/ADDR or ftdi:i:VID:PID"),
                std::string::npos)
          << error;
      continue;
    }
    // ASSERT ends the test here, because the lines below dereference the optional, which is
    // undefined when it is empty.
    ASSERT_TRUE(descriptor) << error;
    EXPECT_EQ(descriptor->shown(), c.shown);
    EXPECT_EQ(descriptor->openString(), c.openString);
    EXPECT_EQ(descriptor->chipInterface, c.chipInterface);
  }
  EXPECT_TRUE(namesFtdiAdapter("ftdi:d:1/2"));
  EXPECT_FALSE(namesFtdiAdapter("/dev/ttyUSB0"));
}

// An adapter named by descriptor needs no tty; where it is plugged in, a chip without the modem
// pins is refused before it is opened.
TEST(FtdiAdapters, ANamedAdapterIsCheckedWhereItIsPluggedIn) {
  testing::FakeSysfs sysfs = testing::adapterMachine();
  struct Case {
    const char* device;
    Kind kind;
  };
  // The optional number after the ids is a zero-based index among matching devices: index 0 is the
  // FT230X at 1/5 and index 1 the FT231X at 2/10. Interface letters are checked against the chip
  // found, so @D passes on the FT4232H but not on the FT232R. With no matching device there is no
  // chip to check, and the plan stays bit-bang.
  const Case cases[] = {
      {"ftdi:s:0403:6015:DK0AB1CD", Kind::refused},  // the FT230X
      {"ftdi:d:001/005", Kind::refused},             // the same, by bus and address
      {"ftdi:i:0403:6015", Kind::refused},           // the first 0403:6015 found
      {"ftdi:i:0403:6015:1", Kind::bitBang},         // the second: the FT231X
      {"ftdi:s:0403:6010:FT2232H7@B", Kind::bitBang},
      {"ftdi:s:0403:6010:FT2232H7@C", Kind::refused},  // a dual chip: A and B only
      {"ftdi:s:0403:6011:FT4232Q@D", Kind::bitBang},
      {"ftdi:s:0403:6001:A50285BI@B", Kind::refused},  // an FT232R: one interface
      {"ftdi:s:0403:6001:A50285BI@D", Kind::refused},
      {"ftdi:s:0403:6014:FT232H01@B", Kind::refused},
      {"ftdi:s:0403:6001:ELSEWHERE", Kind::bitBang},  // not plugged in: the open will tell
      {"ftdi:q:1", Kind::refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    const ComPortPlan plan = planComPort(sysfs, 2, c.device);
    EXPECT_EQ(plan.kind, c.kind);
    // Malformed descriptors such as ftdi:q:1 are refused by the same route, so their message must
    // start with the COM name too.
    if (c.kind == Kind::refused) {
      EXPECT_EQ(plan.message.rfind("COM3", 0), 0u) << plan.message;
    }
  }
  EXPECT_EQ(planComPort(sysfs, 2, "ftdi:s:0403:6001:A50285BI@B").message,
            "COM3 (ftdi:s:0403:6001:A50285BI@B): the FT232R has one interface, A: there is no "
            "interface B. Inputs read FFh");
  EXPECT_EQ(planComPort(sysfs, 2, "ftdi:s:0403:6010:FT2232H7@D").message,
            "COM3 (ftdi:s:0403:6010:FT2232H7@D): the FT2232H has two interfaces, A and B: there is "
            "no interface D. Inputs read FFh");
  // Unlike the parser's shown(), which keeps @B, the plan's shown descriptor drops the letter and
  // leaves it to chipInterface.
  const ComPortPlan plan = planComPort(sysfs, 2, "ftdi:s:0403:6010:FT2232H7@B");
  EXPECT_EQ(plan.target.openString, "s:0x0403:0x6010:FT2232H7");
  EXPECT_EQ(plan.target.chipInterface, ChipInterface::b);
  EXPECT_EQ(plan.target.shownDescriptor, "s:0403:6010:FT2232H7");
}

// Notes are looked up by bare tty name and belong to no COM port, so the FT230X refusal appears
// here without the COM prefix and the closing words about inputs that planComPort adds.
TEST(FtdiAdapters, ListPortsNotesWhichPortsCanBitBang) {
  testing::FakeSysfs sysfs = testing::adapterMachine();
  struct Case {
    const char* tty;
    const char* note;
  };
  const Case cases[] = {
      {"ttyUSB0", "can bit-bang: FT232R, run with --bitbang"},
      {"ttyUSB2", "can bit-bang: FT2232H interface B, run with --bitbang"},
      {"ttyUSB4", "can bit-bang: FT-X, run with --bitbang"},
      {"ttyUSB1",
       "cannot bit-bang: the FT230X package has no DTR, DSR or DCD pin, which carry the "
       "module's clock, analogue and digital inputs; use an adapter with an FT232R, FT231X, "
       "FT232H, FT2232H or FT4232H"},
      {"ttyS1", ""},
      {"ttyACM0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tty);
    EXPECT_EQ(bitBangNote(sysfs, c.tty), c.note);
  }

  PortFacts port;
  port.tty = readTtyFacts(sysfs, "ttyUSB0");
  port.note = bitBangNote(sysfs, "ttyUSB0");
  std::ostringstream out;
  writePortList(out, {port}, {"/dev/ttyUSB0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"});
  // Matched as one string across the line break, so the note has to follow directly under its own
  // port, indented by six spaces.
  EXPECT_NE(out.str().find("  /dev/ttyUSB0  serial port\n"
                           "      can bit-bang: FT232R, run with --bitbang\n"),
            std::string::npos)
      << out.str();
}

}  // namespace
}  // namespace pellamorvint
