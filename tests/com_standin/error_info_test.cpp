// Stand-in error objects: their texts, the per-thread slot that GetErrorInfo empties, and the
// per-thread last-error value.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "com_standin/com_standin.h"

namespace {

// Checks error objects in a make, install and take cycle. One helper creates an object and sets
// its description, a second puts its IErrorInfo side in the thread's slot, and a third empties the
// slot and returns the text. After installing, the helper drops both of its own references, so the
// slot alone keeps the object alive. Texts arrive as BSTRs owned by the caller; the converting
// helper frees each one and turns null into an empty string.
std::u16string takeText(BSTR text) {
    std::u16string result = text == nullptr ? u"" : std::u16string(text, SysStringLen(text));
    SysFreeString(text);
    return result;
}

// Returns the object with one reference, which the caller must release.
ICreateErrorInfo* makeError(const char16_t* description) {
    ICreateErrorInfo* creator = nullptr;
    EXPECT_EQ(CreateErrorInfo(&creator), S_OK);
    EXPECT_EQ(creator->SetDescription(const_cast<LPOLESTR>(description)), S_OK);
    return creator;
}

// Makes an error object with description and installs it as the thread's.
void installError(const char16_t* description) {
    ICreateErrorInfo* creator = makeError(description);
    IErrorInfo* info = nullptr;
    ASSERT_EQ(creator->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
    EXPECT_EQ(SetErrorInfo(0, info), S_OK);
    info->Release();
    creator->Release();
}

// The thread's current description, taking the object ("" when none).
std::u16string takeThreadDescription() {
    IErrorInfo* info = nullptr;
    // S_FALSE means the slot was empty. On S_OK the slot's reference passes to this function, so
    // it is released below.
    if (GetErrorInfo(0, &info) != S_OK || info == nullptr) return u"";
    BSTR text = nullptr;
    info->GetDescription(&text);
    info->Release();
    return takeText(text);
}

TEST(ErrorInfo, ObjectKeepsWhatWasSet) {
    ICreateErrorInfo* creator = makeError(u"hvrCSIBFail");
    const GUID someGuid = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_EQ(creator->SetGUID(someGuid), S_OK);
    EXPECT_EQ(creator->SetSource(const_cast<LPOLESTR>(u"Source.Method")), S_OK);
    EXPECT_EQ(creator->SetHelpContext(42), S_OK);
    // Overwrites the description that makeError set, so the old text must not come back.
    EXPECT_EQ(creator->SetDescription(const_cast<LPOLESTR>(u"replaced")), S_OK);

    IErrorInfo* info = nullptr;
    ASSERT_EQ(creator->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
    GUID guid = GUID_NULL;
    DWORD context = 0;
    BSTR text = nullptr;
    EXPECT_EQ(info->GetGUID(&guid), S_OK);
    EXPECT_TRUE(guid == someGuid);
    EXPECT_EQ(info->GetHelpContext(&context), S_OK);
    EXPECT_EQ(context, 42u);
    EXPECT_EQ(info->GetSource(&text), S_OK);
    EXPECT_EQ(takeText(text), u"Source.Method");
    EXPECT_EQ(info->GetDescription(&text), S_OK);
    EXPECT_EQ(takeText(text), u"replaced");
    EXPECT_EQ(info->GetHelpFile(&text), S_OK);
    EXPECT_EQ(text, nullptr) << "no help file was set";

    // Both interfaces belong to one object.
    IUnknown* fromInfo = nullptr;
    IUnknown* fromCreator = nullptr;
    ASSERT_EQ(info->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromInfo)), S_OK);
    ASSERT_EQ(creator->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromCreator)), S_OK);
    // COM identity: asking for IUnknown through different interfaces of one object must give the
    // same pointer.
    EXPECT_EQ(fromInfo, fromCreator);
    ICreateErrorInfo* back = nullptr;
    ASSERT_EQ(info->QueryInterface(IID_ICreateErrorInfo, reinterpret_cast<void**>(&back)), S_OK);
    EXPECT_EQ(back, creator);
    // Starts non-null so that the check below proves a failed query clears the output.
    void* none = &guid;
    EXPECT_EQ(info->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);

    // Drops the three extra references from the queries; with info gone too, creator's last
    // Release must return 0, which shows that the counts balance.
    for (IUnknown* p : {static_cast<IUnknown*>(back), fromInfo, fromCreator}) p->Release();
    info->Release();
    EXPECT_EQ(creator->Release(), 0u);
}

TEST(ErrorInfo, GetErrorInfoHandsOverAndClears) {
    installError(u"first");
    installError(u"second");  // replaces (and releases) the first
    EXPECT_EQ(takeThreadDescription(), u"second");
    // Starts as a non-null dummy, so the null seen later must have been written by GetErrorInfo.
    IErrorInfo* info = reinterpret_cast<IErrorInfo*>(&info);
    EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE);
    EXPECT_EQ(info, nullptr);

    installError(u"dropped");
    EXPECT_EQ(SetErrorInfo(0, nullptr), S_OK);
    EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE);
}

TEST(ErrorInfo, SlotAndLastErrorBelongToTheThread) {
    installError(u"main thread");
    SetLastError(0x80040004u);
    std::u16string otherBefore = u"?";
    // Starts at 1 so that reading 0 proves the new thread began with its own cleared value.
    DWORD otherLastError = 1;
    std::thread([&] {
        otherBefore = takeThreadDescription();
        otherLastError = GetLastError();
        installError(u"other thread");  // released when the thread ends
        SetLastError(7);
    }).join();
    EXPECT_EQ(otherBefore, u"");
    EXPECT_EQ(otherLastError, 0u);
    // The other thread's 7 and its error object must not have reached this thread.
    EXPECT_EQ(GetLastError(), 0x80040004u);
    EXPECT_EQ(takeThreadDescription(), u"main thread");
}

}  // namespace
