/*
 * Tests the form layer. ReadFormInput copies a FormInput into a FormState field by field and stops
 * at the first field that fails. PrepareRequest trims the state in place, validates it for the
 * command and assembles a request. OtherTerminalInPayload compares the payload's first PID element
 * with the form's pid.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "numbered_kinds.h"
#include "typed_text.h"
#include "request/form.h"
#include "gbk_text.h"

namespace {

using namespace orvek;
using orvek::testing::Gbk;
using orvek::testing::Utf8;

// Gives each of the ten fields a valid value that differs from a default FormState, so taken and
// kept values can be told apart.
FormInput EveryField() {
    FormInput input;
    input.host = GbkText("h");
    input.key = GbkText("k");
    input.port = GbkText("8080");
    input.payload = GbkText("<OP>0</OP>");
    input.useUtf8 = CharsetNumber(1);
    input.apiType = ApiNumber(2);
    input.cid = GbkText("c");
    input.pid = GbkText("p");
    input.opIndex = 3;
    input.action = FamilyNumber(1);
    return input;
}

// A failing field stops the read there: the fields before it take their
// new values, it and the ones after keep the old.
TEST(ReadFormInput, StopsAtTheFirstFailingFieldInTheFormsOrder) {
    // fieldsTaken is the failing field's place in the read order. Key: 62 bytes of 0xB0 plus 'x'
    // make 63 bytes against a limit of 62. Payload: 4095 against 4094. Cid and pid: 31 against 30.
    const struct {
        const char* name;
        void (*spoil)(FormInput&);
        std::optional<FormField> field;
        std::string message;
        int fieldsTaken;  // of host, key, port, payload, charset, API type, cid, pid, op, family
    } cases[] = {
        {"all good", [](FormInput&) {}, std::nullopt, "", 10},
        {"host", [](FormInput& in) { in.host = GbkText(std::string(63, 'h')); }, FormField::kHost,
         "“请填入不多于62个的字符。”", 0},
        {"key", [](FormInput& in) { in.key = GbkText(std::string(62, '\xB0') + "x"); }, FormField::kKey,
         "“请填入不多于62个的字符。”", 1},
        {"port", [](FormInput& in) { in.port = GbkText("80x"); }, FormField::kPort, "“请填入一个正整数。”", 2},
        {"payload", [](FormInput& in) { in.payload = GbkText(std::string(4095, 'p')); }, FormField::kPayload,
         "“请填入不多于4094个的字符。”", 3},
        {"cid", [](FormInput& in) { in.cid = GbkText(std::string(31, 'c')); }, FormField::kCid,
         "“请填入不多于30个的字符。”", 6},
        {"pid", [](FormInput& in) { in.pid = GbkText(std::string(31, 'p')); }, FormField::kPid,
         "“请填入不多于30个的字符。”", 7},
    };
    for (const auto& c : cases) {
        FormState form;
        FormInput input = EveryField();
        c.spoil(input);
        const auto failure = ReadFormInput(form, input);
        ASSERT_EQ(failure.has_value(), c.field.has_value()) << c.name;
        if (failure) {
            EXPECT_EQ(failure->field, *c.field) << c.name;
            EXPECT_EQ(Utf8(failure->message), c.message) << c.name;
        }
        // A default-constructed FormState supplies the values that untouched fields must still
        // hold.
        const FormState before;
        const bool taken[] = {form.host == "h",       form.key == "k",    form.port == 8080u, form.payload == "<OP>0</OP>",
                              form.useUtf8 == CharsetNumber(1), form.apiType == ApiNumber(2),  form.cid == "c",    form.pid == "p",
                              form.opIndex == 3,      form.action == FamilyNumber(1)};
        const bool kept[] = {form.host == before.host,       form.key == before.key,         form.port == before.port,
                             form.payload == before.payload, form.useUtf8 == before.useUtf8, form.apiType == before.apiType,
                             form.cid == before.cid,         form.pid == before.pid,         form.opIndex == before.opIndex,
                             form.action == before.action};
        // Fields before the failing one must hold the input's values; the failing field and every
        // field after it keep the defaults.
        for (int i = 0; i < 10; ++i) EXPECT_TRUE(i < c.fieldsTaken ? taken[i] : kept[i]) << c.name << " field " << i;
    }
}

// Fields left unset in the FormInput leave the form alone, and a successful read returns no
// failure.
TEST(ReadFormInput, FieldsNotGivenKeepTheirValues) {
    FormState form;
    form.pid = GbkText("P01");
    FormInput input;
    input.cid = GbkText(Gbk("现金"));
    ASSERT_FALSE(ReadFormInput(form, input));
    EXPECT_EQ(form.pid, "P01");
    EXPECT_EQ(form.cid, Gbk("现金"));
    EXPECT_EQ(form.host, kDefaultHost);
    EXPECT_EQ(form.port, kDefaultPort);
}

// Send trims host, key and payload inside the form itself, so the trimmed values stay after the
// call. The Host line shows the address without the port.
TEST(PrepareRequest, SendTrimsTheFormItselfThenValidatesAndAssembles) {
    FormState form;
    form.host = GbkText(" \t127.0.0.1 ");
    form.key = GbkText(" secret\r\n");
    form.payload = GbkText("\r\n<OP>0</OP>\r\n");
    form.port = 8080;
    const PreparedRequest prepared = PrepareRequest(form, FormCommand::kSend);
    ASSERT_FALSE(prepared.failure);
    ASSERT_TRUE(prepared.request);
    EXPECT_EQ(form.host, "127.0.0.1");
    EXPECT_EQ(form.key, "secret");
    EXPECT_EQ(form.payload, "<OP>0</OP>");
    EXPECT_NE(prepared.request->header.find("Host: 127.0.0.1\r\n"), std::string::npos);
    EXPECT_EQ(prepared.request->signedText.rfind("<OP>0</OP><MD5>", 0), 0u);
}

// Treat checks only key and payload and leaves the host untrimmed, so "  " stays as it was. A
// request exists exactly when there is no failure.
TEST(PrepareRequest, FailuresNameTheirFieldAndTreatLeavesTheHostAlone) {
    const struct {
        FormCommand command;
        std::string host, key, payload;
        std::uint32_t port;
        std::optional<FormField> field;
    } cases[] = {
        {FormCommand::kSend, "h", " ", "p", 80, FormField::kKey},
        {FormCommand::kSend, "h", "k", "\r\n", 80, FormField::kPayload},
        {FormCommand::kSend, "  ", "k", "p", 80, FormField::kHost},
        {FormCommand::kSend, "h", "k", "p", 0, FormField::kPort},
        {FormCommand::kTreat, "  ", "k", "p", 0, std::nullopt},  // Treat Data needs no server
        {FormCommand::kTreat, "h", "", "p", 80, FormField::kKey},
    };
    for (const auto& c : cases) {
        FormState form;
        form.host = GbkText(c.host);
        form.key = GbkText(c.key);
        form.payload = GbkText(c.payload);
        form.port = c.port;
        const PreparedRequest prepared = PrepareRequest(form, c.command);
        EXPECT_EQ(prepared.failure ? std::optional<FormField>(prepared.failure->field) : std::nullopt, c.field)
            << c.host << '|' << c.key << '|' << c.payload << '|' << c.port;
        EXPECT_EQ(prepared.request.has_value(), !c.field.has_value());
        if (c.command == FormCommand::kTreat) {
            EXPECT_EQ(form.host, c.host);
        }
    }
}

// Bad selectors pass validation but assembly yields nothing, so the result has neither a failure
// nor a request.
TEST(PrepareRequest, NoRequestWithoutAnApiTypeOrFamily) {
    for (const auto& [apiType, action] : {std::pair{-1, 0}, std::pair{0, -1}, std::pair{3, 0}}) {
        FormState form;
        form.payload = GbkText("p");
        form.apiType = ApiNumber(apiType);
        form.action = FamilyNumber(action);
        const PreparedRequest prepared = PrepareRequest(form, FormCommand::kSend);
        EXPECT_FALSE(prepared.failure);
        EXPECT_FALSE(prepared.request) << apiType << ' ' << action;
    }
}

// The result is nullopt when the payload has no closed PID element or its value matches the form's
// pid. It is an empty string when the element is empty, and only the first element is compared.
TEST(OtherTerminalInPayload, NamesAPayloadsTerminalOnlyWhenItDiffers) {
    const struct {
        const char* payload;
        const char* pid;
        std::optional<std::string> other;
    } cases[] = {
        {"<OP>0</OP><PID>P01</PID>", "P01", std::nullopt},
        {"<OP>0</OP><PID></PID>", "P01", ""},  // a sample made before the PID was typed
        {"<PID>P02</PID><PID>P01</PID>", "P01", "P02"},  // the first one counts
        {"<OP>0</OP>", "P01", std::nullopt},
        {"<PID>P02", "P01", std::nullopt},  // never closed: no element
    };
    for (const auto& c : cases) {
        FormState form;
        form.payload = GbkText(c.payload);
        form.pid = GbkText(c.pid);
        EXPECT_EQ(OtherTerminalInPayload(form), c.other) << c.payload;
    }
}

}  // namespace
