#include "publish/mosquitto_client.h"

#include <gtest/gtest.h>

#include <string>

namespace dorvan {
namespace {

// The bytes waiting on a link, the packets the library would read in one
// call, and what they allow.
struct incoming_case {
    const char* name;
    std::string bytes;
    std::size_t packets;
    incoming_check::verdict what;
    std::size_t wait_for;  // for wait
    const char* reason;    // for drop
};

void PrintTo(const incoming_case& c, std::ostream* os) { *os << c.name; }

class CheckIncoming : public ::testing::TestWithParam<incoming_case> {};

TEST_P(CheckIncoming, TakesOnlyWholeSmallPacketsThatAreNoMessage) {
    const incoming_case& c = GetParam();
    const incoming_check got =
        check_incoming(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), c.packets);
    EXPECT_EQ(got.what, c.what);
    if (c.what == incoming_check::wait) {
        EXPECT_EQ(got.wait_for, c.wait_for);
    }
    if (c.what == incoming_check::drop) {
        EXPECT_EQ(got.reason, c.reason);
    }
}

const std::string message = "the broker sent a message to a client that subscribed to nothing";
// A remaining length of exactly the cap (65536) and one more.
const std::string at_cap("\x20\x80\x80\x04", 4);
const std::string over_cap("\x20\x81\x80\x04", 4);

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckIncoming,
    ::testing::Values(
        incoming_case{"NothingYet", "", 1, incoming_check::wait, 2, ""},
        incoming_case{"Pingresp", std::string("\xD0\x00", 2), 1, incoming_check::take, 0, ""},
        incoming_case{"Puback", std::string("\x40\x02\x00\x01", 4), 1, incoming_check::take, 0, ""},
        incoming_case{"TypeByteOnly", "\x40", 1, incoming_check::wait, 2, ""},
        incoming_case{"PartOfAPuback", std::string("\x40\x02\x00", 3), 1, incoming_check::wait, 4, ""},
        incoming_case{"PartOfALength", "\x20\x80", 1, incoming_check::wait, 3, ""},
        incoming_case{"PublishAtItsFirstByte", "\x30", 1, incoming_check::drop, 0, message.c_str()},
        incoming_case{"QoS2Publish", std::string("\x34\x86\x08\x00\x01x", 6), 1, incoming_check::drop, 0,
                      message.c_str()},
        incoming_case{"ConnackOf256MB", "\x20\xFF\xFF\xFF\x7F", 1, incoming_check::drop, 0,
                      "a packet of 268435455 bytes announced"},
        incoming_case{"AtTheCapItWaitsForTheWhole", at_cap, 1, incoming_check::wait, 4 + 65536, ""},
        incoming_case{"OneOverTheCap", over_cap, 1, incoming_check::drop, 0, "a packet of 65537 bytes announced"},
        incoming_case{"FiveLengthBytes", "\x20\xFF\xFF\xFF\xFF\x01", 1, incoming_check::drop, 0,
                      "a malformed packet"},
        incoming_case{"TwoToReadOneWaiting", std::string("\xD0\x00", 2), 2, incoming_check::wait, 4, ""},
        incoming_case{"TwoToReadBothWaiting", std::string("\x40\x02\x00\x01\x40\x02\x00\x02", 8), 2,
                      incoming_check::take, 0, ""},
        incoming_case{"APublishBehindAPingresp", std::string("\xD0\x00\x30", 3), 2, incoming_check::drop, 0,
                      message.c_str()},
        incoming_case{"APublishBeyondThePacketsReadIsLeftForLater", std::string("\xD0\x00\x30", 3), 1,
                      incoming_check::take, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Over MQTT 5 the library reads the properties of what the broker sends,
// and aborts the program on an identifier MQTT 5 does not define: such a
// packet is dropped before it reads it. A property section it can refuse
// by itself is left to it.
struct property_case {
    const char* name;
    std::string bytes;
    bool v5;
    incoming_check::verdict what;
};

void PrintTo(const property_case& c, std::ostream* os) { *os << c.name; }

class CheckIncomingProperties : public ::testing::TestWithParam<property_case> {};

TEST_P(CheckIncomingProperties, DropsAPacketWithAPropertyMqtt5DoesNotDefine) {
    const property_case& c = GetParam();
    const incoming_check got =
        check_incoming(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), 1, c.v5);
    EXPECT_EQ(got.what, c.what);
    if (c.what == incoming_check::drop) {
        EXPECT_EQ(got.reason, "a packet with a property MQTT 5 does not define");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckIncomingProperties,
    ::testing::Values(
        property_case{"ConnackWithAnUndefinedProperty", std::string("\x20\x05\x00\x00\x02\x20\x00", 7), true,
                      incoming_check::drop},
        property_case{"TheSameOverMqtt311HasNoProperties", std::string("\x20\x05\x00\x00\x02\x20\x00", 7), false,
                      incoming_check::take},
        property_case{"ConnackWithMaximumQosReceiveMaximumRetain",
                      std::string("\x20\x0a\x00\x00\x07\x24\x01\x21\x00\x0a\x25\x01", 12), true,
                      incoming_check::take},
        property_case{"AuthWithAnUndefinedProperty", std::string("\xf0\x03\x18\x01\x20", 5), true,
                      incoming_check::drop},
        property_case{"PubackWithAUserPropertyThenAnUndefinedOne",
                      std::string("\x40\x0c\x00\x01\x00\x08\x26\x00\x01k\x00\x01v\x63", 14), true,
                      incoming_check::drop},
        property_case{"AReasonStringHoldingAnUndefinedIdentifiersByte",
                      std::string("\xe0\x07\x00\x05\x1f\x00\x02\x63\x63", 9), true, incoming_check::take},
        property_case{"AnIdentifierOfTwoBytes", std::string("\x20\x06\x00\x00\x03\x80\x01\x01", 8), true,
                      incoming_check::drop},
        property_case{"AnIdentifierRunningPastThePropertiesLengthIsReadToo",
                      std::string("\xff\x04\x20\x01\x84\x04", 6), true, incoming_check::drop},
        property_case{"PropertiesRunningPastThePacketAreTheLibrarys", std::string("\x20\x05\x00\x00\x09\x24\x01", 7),
                      true, incoming_check::take},
        property_case{"PubackWithAReasonAndNoProperties", std::string("\x40\x03\x00\x01\x10", 5), true,
                      incoming_check::take}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dorvan
