// The simulator keeps its own copies of the message codes, CAN classes and
// commands and product ids, written from the module's side. A typing error
// on either side would make the two agree with themselves and not with the
// modules: the tables are compared here, entry by entry.

#include <cstdint>

#include <gtest/gtest.h>

#include "device/can/can.h"
#include "device/discovery/device.h"
#include "device/drivers/kor5_can.h"
#include "device/drivers/kor5_usb_base.h"
#include "device/drivers/oxa2.h"
#include "device/link/usb.h"
#include "device/link/usb_message.h"
#include "sim/sim_can_node.h"
#include "sim/sim_image.h"
#include "sim/sim_module.h"

namespace {

// Each row pairs the program's constant with the simulator's, widened to 32 bits so constants of
// any integer type compare. The row name goes into the failure message, so a mismatch shows which
// row it was.
TEST(SimTablesTest, MessageCodesAgree) {
  const struct {
    const char* name;
    std::uint32_t device;
    std::uint32_t sim;
  } codes[] = {
      {"read memory", device::kUSBCodeReadMemory, sim::kCodeReadMemory},
      {"write memory", device::kUSBCodeWriteMemory, sim::kCodeWriteMemory},
      {"channel data", device::kUSBCodeReadChannelData, sim::kCodeReadChannelData},
      {"read flash", device::kUSBCodeReadFlash, sim::kCodeReadFlash},
      {"main application", device::kUSBCodeRequestMainApplication, sim::kCodeRequestMainApplication},
      {"write flash", device::kUSBCodeWriteFlash, sim::kCodeWriteFlash},
      {"erase sector", device::kUSBCodeEraseFlashSector, sim::kCodeEraseFlashSector},
      {"boot application", device::kUSBCodeRequestBootApplication, sim::kCodeRequestBootApplication},
      {"error log", device::kUSBCodeReadErrorLog, sim::kCodeReadErrorLog},
      {"hardware info", device::kUSBCodeReadHardwareInfo, sim::kCodeReadHardwareInfo},
      {"firmware version", device::kUSBCodeReadFirmwareVersion, sim::kCodeReadFirmwareVersion},
      {"program id", device::kUSBCodeSetProgramID, sim::kCodeSetProgramID},
      {"write flash program", device::kUSBCodeWriteFlashProgram, sim::kCodeWriteFlashProgram},
      {"commit", device::kUSBCodeCommitConfig, sim::kCodeCommitConfig},
      {"prepare commit", device::kUSBCodePrepareCommit, sim::kCodePrepareCommit},
      {"begin map write", device::kUSBCodeBeginMapWrite, sim::kCodeBeginMapWrite},
      {"end map write", device::kUSBCodeEndMapWrite, sim::kCodeEndMapWrite},
      {"CAN bundle", device::kUSBCodeCANBundle, sim::kCodeCANBundle},
      {"stamped CAN bundle", device::kUSBCodeCANBundleStamped, sim::kCodeCANBundleStamped},
      {"vendor id", device::TUSB::kVendorId, sim::kVendorId},
      {"boot loader product", static_cast<std::uint32_t>(device::kBootLoaderProductId), sim::kBootLoaderProductId},
  };
  // Every row is checked on its own, so one mismatch does not hide the others.
  for (const auto& c : codes) EXPECT_EQ(c.device, c.sim) << c.name;
}

// Compares the CAN bits, the probe word, the module classes and the command numbers, then one
// identifier word that each side builds and takes apart.
TEST(SimTablesTest, CANWordsClassesAndCommandsAgree) {
  // The program's send bit must equal the simulator's request bit; the names differ, but the value
  // is shared.
  EXPECT_EQ(device::kCANSendBit, sim::kCANRequestBit);
  EXPECT_EQ(device::kCANAckBit, sim::kCANAckBit);
  EXPECT_EQ(device::kCANProbeWord, sim::kCANProbeWord);
  const struct {
    const char* name;
    std::uint32_t device;
    std::uint32_t sim;
  } values[] = {
      {"primary", device::kCANClassPrimary, sim::kCANClassPrimary},
      {"secondary", device::kCANClassSecondary, sim::kCANClassSecondary},
      {"ignition", device::kCANClassIgnition, sim::kCANClassIgnition},
      {"wideband", device::kCANClassOxa2, sim::kCANClassOxa2},
      {"dual wideband", device::kCANClassDualOxa2, sim::kCANClassDualOxa2},
      {"display", device::kCANClassPallo, sim::kCANClassPallo},
      {"channel data", device::kCANCmdReadChannelData, sim::kCANCommandChannelData},
      {"firmware version", device::kCANCmdReadFirmwareVersion, sim::kCANCommandFirmwareVersion},
      {"begin map write", device::kCANCmdBeginMapWrite, sim::kCANCommandBeginMapWrite},
      {"end map write", device::kCANCmdEndMapWrite, sim::kCANCommandEndMapWrite},
      {"prepare commit", device::kCANCmdPrepareCommit, sim::kCANCommandPrepareCommit},
      {"commit", device::kCANCmdCommitConfig, sim::kCANCommandCommitConfig},
      {"read memory", device::kCANCmdReadMemory, sim::kCANCommandReadMemory},
      {"read flash", device::kCANCmdReadFlash, sim::kCANCommandReadFlash},
      {"write address", device::kCANCmdWriteAddress, sim::kCANCommandWriteAddress},
      {"write data", device::kCANCmdWriteData, sim::kCANCommandWriteData},
      {"hardware info", device::kCANCmdHardwareInfo, sim::kCANCommandHardwareInfo},
      {"error log", device::kCANCmdErrorLog, sim::kCANCommandErrorLog},
      {"wideband version", device::kOxa2CmdVersionInfo, sim::kCANCommandVersionPart},
      {"wideband live frame", device::kOxa2CmdLiveFrame, sim::kCANCommandLiveFrame},
      {"wideband setup", device::kOxa2CmdSetup, sim::kCANCommandSetup},
      {"wideband TPS point", device::kOxa2CmdTPSPoint, sim::kCANCommandTPSPoint1},
      {"wideband TPS point 2", device::kOxa2CmdTPSPoint + 1, sim::kCANCommandTPSPoint2},
  };
  // The second TPS point row checks the program's first TPS command plus one, so the program
  // depends on the two being adjacent numbers.
  for (const auto& v : values) EXPECT_EQ(v.device, v.sim) << v.name;
  // One identifier word, built and taken apart on both sides.
  const std::uint32_t word = device::CANReplyID(device::kCANClassIgnition, 9, device::kCANCmdReadMemory);
  EXPECT_EQ(word, sim::CANIdentifier(sim::kCANClassIgnition, 9, sim::kCANCommandReadMemory));
  // Both decoders must take the same class, address and command back out of that word; the casts
  // bridge their differing return types.
  EXPECT_EQ(device::CANClassOf(word), sim::CANClassOf(word));
  EXPECT_EQ(static_cast<int>(device::CANAddressOf(word)), sim::CANAddressOf(word));
  EXPECT_EQ(static_cast<int>(device::CANCommandOf(word)), sim::CANCommandOf(word));
}

// The kind the program gives a product id or a CAN class is the kind the
// simulator builds for it.
TEST(SimTablesTest, KindsOfProductsAndClassesAgree) {
  // Every product id from 0x500 to 0x510 inclusive, 17 in all, counted in 32 bits and narrowed for
  // each call.
  for (std::uint32_t product = 0x500; product <= 0x510; ++product) {
    const auto id = static_cast<std::uint16_t>(product);
    const int sim_kind = sim::KindOfProduct(id);
    const auto kind = static_cast<int>(device::KindOfProduct(id));
    // The simulator knows only the kinds it can play; where it knows one,
    // the program must agree.
    if (sim_kind != 0) {
      EXPECT_EQ(kind, sim_kind) << std::hex << product;
    }
  }
  // For each of the three module classes, the product id the simulator uses for the class must
  // map, in the program, to the kind the program gives that class directly.
  for (std::uint32_t module_class :
       {device::kCANClassPrimary, device::kCANClassSecondary, device::kCANClassIgnition}) {
    const std::uint16_t product = sim::ProductIdOfCANClass(module_class);
    EXPECT_EQ(device::KindOfProduct(product), device::KindOfCANClass(module_class)) << std::hex << module_class;
  }
}

}  // namespace
