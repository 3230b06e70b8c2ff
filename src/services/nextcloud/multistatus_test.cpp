// The multistatus reader's namespaces: an element is DAV: by the binding of its prefix nearest to it,
// wherever on the way down that binding sits, on small replies to a listing of the root.
#include "services/nextcloud/multistatus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qd::services::nextcloud {
namespace {

struct Case {
  const char* what;
  std::string xml;
  std::vector<std::string> children;  // "path|length|file" or "path|length|dir", in document order
};

std::vector<std::string> children_of(const std::string& xml) {
  std::vector<std::string> out;
  const bool read = read_multistatus(xml, "", "/", {"Scanner", "Root"}, [&](const DavChild& child) {
    out.push_back(std::string(child.path) + "|" + std::string(child.length) + "|" +
                  (child.collection ? "dir" : "file"));
  });
  EXPECT_TRUE(read);
  return out;
}

void expect_children(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(children_of(c.xml), c.children);
  }
}

TEST(NextcloudDavNamespaces, APrefixBoundOnAnyAncestorCounts) {
  expect_children({
      {"on multistatus",
       R"(<d:multistatus xmlns:d="DAV:" xmlns:q="DAV:"><q:response><q:href>/remote.php/webdav/a</q:href>)"
       R"(<q:propstat><q:prop><q:getcontentlength>1</q:getcontentlength></q:prop></q:propstat>)"
       R"(</q:response></d:multistatus>)",
       {"/a|1|file"}},
      {"on response",
       R"(<d:multistatus xmlns:d="DAV:"><q:response xmlns:q="DAV:"><q:href>/remote.php/webdav/a</q:href>)"
       R"(<q:propstat><q:prop><q:resourcetype><q:collection/></q:resourcetype></q:prop></q:propstat>)"
       R"(</q:response></d:multistatus>)",
       {"/a||dir"}},
      // The 404 propstat's length is dropped, so its status was read as DAV: too; the last good one wins.
      {"on propstat",
       R"(<d:multistatus xmlns:d="DAV:"><d:response><d:href>/remote.php/webdav/a</d:href>)"
       R"(<d:propstat><d:prop><d:getcontentlength>2</d:getcontentlength></d:prop></d:propstat>)"
       R"(<q:propstat xmlns:q="DAV:"><q:prop><q:getcontentlength>1</q:getcontentlength></q:prop>)"
       R"(<q:status>HTTP/1.1 200 OK</q:status></q:propstat>)"
       R"(<q:propstat xmlns:q="DAV:"><q:prop><q:getcontentlength>3</q:getcontentlength></q:prop>)"
       R"(<q:status>HTTP/1.1 404 Not Found</q:status></q:propstat></d:response></d:multistatus>)",
       {"/a|1|file"}},
      {"on prop",
       R"(<d:multistatus xmlns:d="DAV:"><d:response><d:href>/remote.php/webdav/a</d:href><d:propstat>)"
       R"(<q:prop xmlns:q="DAV:"><q:getcontentlength>1</q:getcontentlength>)"
       R"(<q:resourcetype><q:collection/></q:resourcetype></q:prop></d:propstat></d:response></d:multistatus>)",
       {"/a|1|dir"}},
      {"on the element itself",
       R"(<d:multistatus xmlns:d="DAV:"><d:response><h:href xmlns:h="DAV:">/remote.php/webdav/a</h:href>)"
       R"(<d:propstat><d:prop><q:getcontentlength xmlns:q="DAV:">1</q:getcontentlength></d:prop>)"
       R"(</d:propstat></d:response></d:multistatus>)",
       {"/a|1|file"}},
  });
}

TEST(NextcloudDavNamespaces, TheNearestBindingOfAPrefixWins) {
  expect_children({
      // Were the second length taken, it would win as the last of its name.
      {"d: rebound on a property",
       R"(<d:multistatus xmlns:d="DAV:"><d:response><d:href>/remote.php/webdav/a</d:href><d:propstat><d:prop>)"
       R"(<d:getcontentlength>1</d:getcontentlength><d:getcontentlength xmlns:d="urn:x">9</d:getcontentlength>)"
       R"(<d:resourcetype xmlns:d="urn:x"><d:collection/></d:resourcetype>)"
       R"(</d:prop></d:propstat></d:response></d:multistatus>)",
       {"/a|1|file"}},
      {"d: rebound on prop, with DAV: under another prefix inside",
       R"(<d:multistatus xmlns:d="DAV:"><d:response><d:href>/remote.php/webdav/a</d:href><d:propstat>)"
       R"(<d:prop xmlns:d="urn:x" xmlns:e="DAV:"><e:getcontentlength>9</e:getcontentlength></d:prop>)"
       R"(</d:propstat></d:response></d:multistatus>)",
       {"/a||file"}},
      {"d: rebound on a status, so the propstat has none",
       R"(<d:multistatus xmlns:d="DAV:"><d:response><d:href>/remote.php/webdav/a</d:href><d:propstat>)"
       R"(<d:prop><d:getcontentlength>1</d:getcontentlength></d:prop>)"
       R"(<d:status xmlns:d="urn:x">HTTP/1.1 404 Not Found</d:status></d:propstat></d:response></d:multistatus>)",
       {"/a|1|file"}},
      {"d: rebound on an href, the next one counts",
       R"(<d:multistatus xmlns:d="DAV:"><d:response><d:href xmlns:d="urn:x">/remote.php/webdav/x</d:href>)"
       R"(<d:href>/remote.php/webdav/a</d:href></d:response></d:multistatus>)",
       {"/a||file"}},
      {"d: rebound on a response or a propstat",
       R"(<d:multistatus xmlns:d="DAV:"><d:response xmlns:d="urn:x"><d:href>/remote.php/webdav/x</d:href>)"
       R"(</d:response><d:response><d:href>/remote.php/webdav/a</d:href><d:propstat xmlns:d="urn:x"><d:prop>)"
       R"(<e:getcontentlength xmlns:e="DAV:">9</e:getcontentlength></d:prop></d:propstat></d:response>)"
       R"(</d:multistatus>)",
       {"/a||file"}},
      {"d: bound elsewhere outside, to DAV: on the response",
       R"(<x:multistatus xmlns:x="DAV:" xmlns:d="urn:x"><d:response xmlns:d="DAV:">)"
       R"(<d:href>/remote.php/webdav/a</d:href></d:response><d:response><d:href>/remote.php/webdav/x</d:href>)"
       R"(</d:response></x:multistatus>)",
       {"/a||file"}},
      {"a prefix nothing binds",
       R"(<d:multistatus xmlns:d="DAV:"><d:response><d:href>/remote.php/webdav/a</d:href><d:propstat><d:prop>)"
       R"(<a:getcontentlength>9</a:getcontentlength></d:prop></d:propstat></d:response>)"
       R"(<a:response><a:href>/remote.php/webdav/x</a:href></a:response></d:multistatus>)",
       {"/a||file"}},
      {"an attribute named like xmlnsd binds no prefix",
       R"(<d:multistatus xmlnsd="DAV:"><d:response><d:href>/remote.php/webdav/x</d:href></d:response>)"
       R"(</d:multistatus>)",
       {}},
      {"a prefix bound twice on one element: the first",
       R"(<d:multistatus xmlns:d="DAV:" xmlns:d="urn:x"><d:response><d:href>/remote.php/webdav/a</d:href>)"
       R"(</d:response><d:response xmlns:d="urn:x" xmlns:d="DAV:"><d:href>/remote.php/webdav/x</d:href>)"
       R"(</d:response></d:multistatus>)",
       {"/a||file"}},
  });
}

TEST(NextcloudDavNamespaces, TheDefaultNamespaceHoldsUntilUndeclared) {
  expect_children({
      {"bound on multistatus, un-declared on a property, a resourcetype and a response",
       R"(<multistatus xmlns="DAV:"><response><href>/remote.php/webdav/a</href><propstat><prop>)"
       R"(<getcontentlength>1</getcontentlength><getcontentlength xmlns="">9</getcontentlength>)"
       R"(<resourcetype xmlns=""><collection/></resourcetype><resourcetype><collection xmlns=""/></resourcetype>)"
       R"(</prop></propstat></response><response xmlns=""><href>/remote.php/webdav/x</href></response>)"
       R"(</multistatus>)",
       {"/a|1|file"}},
      {"bound on prop, below prefixed elements",
       R"(<d:multistatus xmlns:d="DAV:"><d:response><d:href>/remote.php/webdav/a</d:href><d:propstat>)"
       R"(<d:prop xmlns="DAV:"><getcontentlength>1</getcontentlength><resourcetype><collection/></resourcetype>)"
       R"(</d:prop></d:propstat></d:response></d:multistatus>)",
       {"/a|1|dir"}},
      {"none bound: a prefixed binding is no default",
       R"(<d:multistatus xmlns:d="DAV:"><response><href>/remote.php/webdav/x</href></response></d:multistatus>)",
       {}},
      {"bound twice on one element: the first",
       R"(<multistatus xmlns="DAV:" xmlns="urn:x"><response><href>/remote.php/webdav/a</href></response>)"
       R"(<response xmlns="urn:x" xmlns="DAV:"><href>/remote.php/webdav/x</href></response></multistatus>)",
       {"/a||file"}},
      {"an attribute named like xmlnsd binds nothing",
       R"(<multistatus xmlnsd="DAV:"><response><href>/remote.php/webdav/x</href></response></multistatus>)",
       {}},
      {"nor un-declares the default",
       R"(<multistatus xmlns="DAV:"><response xmlnsd=""><href>/remote.php/webdav/a</href></response>)"
       R"(</multistatus>)",
       {"/a||file"}},
  });
}

}  // namespace
}  // namespace qd::services::nextcloud
