// yyjson reads a document strictly and writes one back byte for byte.
#include <gtest/gtest.h>

#include <yyjson.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace qm {
namespace {

TEST(Yyjson, ReadsValuesOfEveryKind) {
  const std::string text =
      R"({"name":"Qu\u00e9llmar \"beta\"","port":27100,"ratio":0.25,"big":-9007199254740993,)"
      R"("open":true,"none":null,"regions":["eu","na"]})";
  yyjson_read_err rerr;
  // The const_cast only meets the reader's signature. Flags 0 ask for strict standard JSON, and
  // rerr receives the message and byte position of any failure.
  yyjson_doc* doc = yyjson_read_opts(const_cast<char*>(text.data()), text.size(), 0, nullptr, &rerr);
  ASSERT_NE(doc, nullptr) << rerr.msg << " at " << rerr.pos;
  yyjson_val* root = yyjson_doc_get_root(doc);
  ASSERT_TRUE(yyjson_is_obj(root));
  EXPECT_STREQ(yyjson_get_str(yyjson_obj_get(root, "name")), "Qu\xC3\xA9llmar \"beta\"");
  EXPECT_EQ(yyjson_get_uint(yyjson_obj_get(root, "port")), 27100u);
  EXPECT_EQ(yyjson_get_real(yyjson_obj_get(root, "ratio")), 0.25);
  // Integers beyond double precision stay exact.
  EXPECT_EQ(yyjson_get_sint(yyjson_obj_get(root, "big")), -9007199254740993LL);
  EXPECT_TRUE(yyjson_get_bool(yyjson_obj_get(root, "open")));
  EXPECT_TRUE(yyjson_is_null(yyjson_obj_get(root, "none")));
  // An absent key gives a null pointer, unlike "none", which holds a JSON null value.
  EXPECT_EQ(yyjson_obj_get(root, "missing"), nullptr);
  yyjson_val* regions = yyjson_obj_get(root, "regions");
  // Array indices start at 0, so index 1 is the second region.
  ASSERT_EQ(yyjson_arr_size(regions), 2u);
  EXPECT_STREQ(yyjson_get_str(yyjson_arr_get(regions, 1)), "na");
  yyjson_doc_free(doc);
}

TEST(Yyjson, RefusesMalformedDocuments) {
  // The default strict reader must refuse every one of these.
  const char* const cases[] = {
      "",                      // empty
      "{\"a\":1,}",            // trailing comma
      "{\"a\":1",              // unterminated
      "[1 2]",                 // missing comma
      "{\"a\":\"\xFF\"}",      // invalid UTF-8
      "{\"a\":01}",            // leading zero
      "[1] x",                 // trailing garbage
      "{\"a\":NaN}",           // not JSON without the non-standard flag
  };
  for (const char* c : cases) {
    yyjson_read_err rerr;
    // strlen gives 0 for the empty case, so the reader sees zero bytes.
    yyjson_doc* doc = yyjson_read_opts(const_cast<char*>(c), std::strlen(c), 0, nullptr, &rerr);
    EXPECT_EQ(doc, nullptr) << "accepted: " << c;
    // The error code must also be set, so a refusal is reported and not silent.
    EXPECT_NE(rerr.code, YYJSON_READ_SUCCESS) << c;
    // The result is freed even though it should be null, so a wrongly accepted case does not leak.
    yyjson_doc_free(doc);
  }
}

TEST(Yyjson, WritesABuiltDocument) {
  // A null allocator selects yyjson's default one.
  yyjson_mut_doc* doc = yyjson_mut_doc_new(nullptr);
  yyjson_mut_val* root = yyjson_mut_obj(doc);
  yyjson_mut_doc_set_root(doc, root);
  // add_str keeps a pointer to the literal, while add_strcpy below copies its string into the
  // document.
  yyjson_mut_obj_add_str(doc, root, "email", "a@b.example");
  yyjson_mut_obj_add_strcpy(doc, root, "note", "tab\there \"quoted\"");
  yyjson_mut_obj_add_int(doc, root, "rank", -3);
  yyjson_mut_obj_add_real(doc, root, "ratio", 0.1);
  yyjson_mut_obj_add_bool(doc, root, "remember", false);
  yyjson_mut_val* list = yyjson_mut_obj_add_arr(doc, root, "ids");
  yyjson_mut_arr_add_uint(doc, list, 1);
  // 4294967296 is 2^32, one past 32 bits, so the writer must keep the full 64-bit value.
  yyjson_mut_arr_add_uint(doc, list, 4294967296ULL);

  size_t len = 0;
  yyjson_write_err werr;
  // Flags 0 write compact output with members in insertion order. len gets the length, and the
  // buffer is released with std::free at the end.
  char* out = yyjson_mut_write_opts(doc, 0, nullptr, &len, &werr);
  ASSERT_NE(out, nullptr) << werr.msg;
  // The tab is written as \t and the quotes as \", and 0.1 comes out in its shortest form.
  EXPECT_EQ(std::string(out, len),
            R"({"email":"a@b.example","note":"tab\there \"quoted\"","rank":-3,"ratio":0.1,)"
            R"("remember":false,"ids":[1,4294967296]})");

  // What was written reads back to the same values.
  yyjson_doc* back = yyjson_read(out, len, 0);
  ASSERT_NE(back, nullptr);
  // Exact equality shows that the shortest written form parses back to the same double.
  EXPECT_EQ(yyjson_get_real(yyjson_obj_get(yyjson_doc_get_root(back), "ratio")), 0.1);
  yyjson_doc_free(back);
  std::free(out);
  // The written text is a separate buffer from the mutable document, so each is freed on its own.
  yyjson_mut_doc_free(doc);
}

}  // namespace
}  // namespace qm
