/*
 * Tests the visible signature stamp, from its settings to its pixels. The first part checks plain
 * values: placement, JSON, QR modules and the exact drawing operators. The rendering tests then
 * prepare a PDF with the stamp, draw it with pdftoppm, measure the dark area and let zbarimg read
 * the code back. They share kDate and kQrText through stampRequest, and coordinates are points in
 * the PDF but pixels counted from the top in the images.
 */
#include "pdf/pades_preparation.h"
#include "pdf/pdf_stamp.h"

#include "pdf_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

using PdfStamp::Path;
using PdfStamp::PathElement;
using PdfStamp::pathOperators;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// 07:30 in UTC, which is the 10:30 of kQrText at UTC+3.
const PdfDate kDate =
    std::chrono::sys_days{std::chrono::year{2025} / 1 / 15} + std::chrono::hours{7} + std::chrono::minutes{30};

// A grey image read from pdftoppm's PGM output.
struct Raster {
  int width = 0, height = 0;
  Bytes pixels;
  // Rows are stored from the top, one byte per pixel. There is no range check, so x and y must lie
  // inside the image.
  std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// The page as a viewer shows it: the crop box, turned by `/Rotate`.
Raster render(const std::filesystem::path &pdf, int page, int dpi) {
  // The image is written next to the PDF, and a further call for a file in the same directory
  // overwrites it. `-singlefile` keeps the page number out of the name, so that the path below is
  // known.
  const auto stem = pdf.parent_path() / "page";
  const std::string range = " -f " + std::to_string(page) + " -l " + std::to_string(page);
  EXPECT_EQ(PdfFixtures::run("pdftoppm -cropbox -r " + std::to_string(dpi) + range + " -gray -singlefile '" +
                             pdf.string() + "' '" + stem.string() + "'"),
            0);
  std::ifstream in(stem.string() + ".pgm", std::ios::binary);
  std::string magic;
  int maxValue = 0;
  Raster raster;
  in >> magic >> raster.width >> raster.height >> maxValue;
  // One white space byte ends the PGM header, and `>>` leaves it unread. Exactly one byte is
  // skipped, because a pixel may have the value of a space or line feed too.
  in.get();
  raster.pixels.assign(std::istreambuf_iterator<char>(in), {});
  return raster;
}

// The bounding box of the dark pixels and how many there are.
struct DarkArea {
  int left = 0, top = 0, right = -1, bottom = -1;
  long count = 0;
};

DarkArea darkArea(const Raster &raster) {
  // The box starts inside out, with left at the width and right at -1, so the first dark pixel
  // sets its four sides. Without one, the count stays 0.
  DarkArea area{raster.width, raster.height, -1, -1, 0};
  for (int y = 0; y < raster.height; ++y) {
    for (int x = 0; x < raster.width; ++x) {
      // Values above 200 count as paper, so that the faint edge of a smoothed line does not widen
      // the box.
      if (raster.at(x, y) > 200) continue;
      ++area.count;
      area.left = std::min(area.left, x), area.right = std::max(area.right, x);
      area.top = std::min(area.top, y), area.bottom = std::max(area.bottom, y);
    }
  }
  return area;
}

// The text of the QR code zbarimg finds on the page rendered at 300 dpi.
std::string decodedQr(const std::filesystem::path &pdf, int page) {
  const auto png = pdf.parent_path() / "qr";
  const std::string range = " -f " + std::to_string(page) + " -l " + std::to_string(page);
  EXPECT_EQ(PdfFixtures::run("pdftoppm -cropbox -r 300" + range + " -png -singlefile '" + pdf.string() + "' '" +
                             png.string() + "'"),
            0);
  std::string decoded;
  EXPECT_EQ(PdfFixtures::run("zbarimg --raw -q --nodbus -Sbinary '" + png.string() + ".png'", &decoded), 0);
  // zbarimg ends the text with a line feed that is not part of the code.
  if (!decoded.empty() && decoded.back() == '\n') decoded.pop_back();
  return decoded;
}

// The literal is split before `e` because a hex escape takes in as many hex digits as follow:
// `\x9F` and `e` written together would be one escape.
const std::string kQrText = "\xC4\xB0mzalayan: Ay\xC5\x9F"
                            "e Y\xC4\xB1lmaz \xC3\x96\xC4\x9F\xC3\xBCt\n"
                            "Tarih: 15.01.2025 10:30\n"
                            "Sertifika biti\xC5\x9Fi: 31.12.2049\n"
                            "Seri no: 4F2A9C\n"
                            "Belge \xC3\xB6zeti: 3f2a7c0e9b1d4a6f8e2c5b7a9d0f1e3c\n"
                            "5070 say\xC4\xB1l\xC4\xB1 Kanun'a g\xC3\xB6re imzalanm\xC4\xB1\xC5\x9Ft\xC4\xB1r";

PdfIncremental::Request stampRequest() {
  PdfIncremental::Request request;
  request.signerName = "Ay\xC5\x9F"
                       "e Y\xC4\xB1lmaz \xC3\x96\xC4\x9F\xC3\xBCt";
  request.signingTime = kDate;
  request.stampContent = PdfStamp::appearanceContent(request.signerName, QRMatrix::matrix(kQrText), kDate);
  return request;
}

TEST(SignatureAppearance, StampOrigin) {
  struct Case {
    double x, y, width, height;
    double originX, originY;
  };
  const SignatureAppearance defaults;
  // Position is a fraction of the page size: on a page 612 wide, 36 / 595 * 612 = 37.0286. It is
  // then held between 0 and the last place where the stamp of 268 x 74 still fits, 595 - 268 = 327
  // and 842 - 74 = 768. If the page is smaller than the stamp, 0 wins.
  const Case cases[] = {
      {defaults.x, defaults.y, 595, 842, 36, 30},
      {defaults.x, defaults.y, 612, 792, 37.0286, 28.2185},
      {1, 1, 595, 842, 327, 768},
      {5, 5, 595, 842, 327, 768}, // beyond the page: clamped to the last position
      {-3, 0, 595, 842, 0, 0},
      {0.5, 0.5, 200, 50, 0, 0}, // a page smaller than the stamp
  };
  for (const auto &c : cases) {
    SignatureAppearance appearance;
    appearance.x = c.x;
    appearance.y = c.y;
    const auto [x, y] = appearance.stampOrigin(c.width, c.height);
    EXPECT_NEAR(x, c.originX, 1e-3) << c.x << " " << c.width;
    EXPECT_NEAR(y, c.originY, 1e-3) << c.y << " " << c.height;
  }
}

TEST(SignatureAppearance, HandPages) {
  using Choice = SignatureAppearance::HandPageChoice;
  // The result holds page indexes from 0, so the last of 3 pages is 2. A count of 0 or below gives
  // an empty list.
  const std::tuple<Choice, std::int64_t, std::vector<std::int64_t>> cases[] = {
      {Choice::last, 0, {}},   {Choice::all, -1, {}},       {Choice::last, 3, {2}},
      {Choice::first, 3, {0}}, {Choice::all, 3, {0, 1, 2}},
  };
  for (const auto &[choice, count, pages] : cases) {
    SignatureAppearance appearance;
    appearance.handPage = choice;
    EXPECT_EQ(appearance.handPages(count), pages) << count;
  }
}

TEST(SignatureAppearance, Json) {
  const auto decode = [](const char *text) { return SignatureAppearance::fromJson(boost::json::parse(text)); };
  // Fields that are absent or null keep their defaults, so a short object is valid.
  const auto partial = decode(R"({"Sayfa": 2, "SayfaNo": 3, "Gorunur": false, "Karekod": null})");
  ASSERT_TRUE(partial);
  SignatureAppearance expected;
  expected.page = SignatureAppearance::PageChoice::number;
  expected.pageNumber = 3;
  expected.visible = false;
  EXPECT_EQ(*partial, expected);
  EXPECT_EQ(decode(R"({"X": 0.5})")->x, 0.5);
  EXPECT_EQ(decode(R"({"X": 1})")->x, 1.0);
  EXPECT_EQ(decode("{}"), SignatureAppearance());
  // One bad field rejects the whole object: a choice out of range, a number for a truth value, a
  // fraction as page number or a number written as text. An array in place of an object fails too.
  for (const char *bad : {R"({"ElKonum": 5})", R"({"ElKonum": -1})", R"({"Sayfa": 3})", R"({"Gorunur": 1})",
                          R"({"SayfaNo": 1.5})", R"({"X": "0.5"})", "[]"})
    EXPECT_FALSE(decode(bad)) << bad;

  SignatureAppearance all;
  all.handPosition = SignatureAppearance::HandPosition::center;
  all.y = 0.25;
  const boost::json::object json = all.toJson();
  // Only two settings were changed, but nine members are written: defaults are stored as well.
  EXPECT_EQ(json.size(), 9u);
  EXPECT_EQ(SignatureAppearance::fromJson(json), all);
}

TEST(QRMatrix, Symbol) {
  const auto qr = QRMatrix::matrix("https://example.test/dogrula?kod=ABC-123 Ay\xC5\x9F"
                                   "e");
  ASSERT_TRUE(qr);
  EXPECT_EQ(qr->size(), (*qr)[0].size());
  // A QR code has 17 + 4 * version modules on a side. A quiet zone of four modules on each side
  // would also leave a remainder of 1, so the finder pattern in the next line is what shows that
  // the first module is at index 0.
  EXPECT_EQ(qr->size() % 4, 1u);                        // 21, 25, 29, ... modules: no quiet zone
  for (int i = 0; i < 7; ++i) EXPECT_TRUE((*qr)[0][i]); // top-left finder pattern
  EXPECT_FALSE(QRMatrix::matrix(""));
}

TEST(PdfStamp, PathOperators) {
  using Kind = PathElement::Kind;
  // PDF has no quadratic curve, so it is raised to a cubic: each control point lies two thirds of
  // the way from an end to the old one. From 0 0 over 3 3 to 6 0 that gives 2 2 and 4 2. Numbers
  // keep up to three decimals: 1.23456 becomes 1.235, 3.00049 becomes 3.
  const Path path{{Kind::move, {{{0, 0}}}},
                  {Kind::quadratic, {{{3, 3}, {6, 0}}}},
                  {Kind::cubic, {{{1, 2}, {3.00049, 4}, {5, 6}}}},
                  {Kind::line, {{{1.23456, 0}}}},
                  {Kind::close}};
  EXPECT_EQ(pathOperators(path), "0 0 m\n2 2 4 2 6 0 c\n1 2 3 4 5 6 c\n1.235 0 l\nh\n");
}

TEST(PdfStamp, QrRectangles) {
  // The code is 62 points wide, so each of its 25 modules measures 2.48. Row 0 is the top one, but
  // PDF counts y upward, which puts it at 6 + 24 * 2.48 = 65.52. Seven dark modules side by side
  // become one rectangle, 17.36 wide.
  QRMatrix::Modules qr(25, std::vector<bool>(25, false));
  for (int i = 0; i < 7; ++i) qr[0][i] = true;
  qr[0][9] = qr[24][24] = true;
  const std::string content(asText(PdfStamp::appearanceContent("", qr, kDate)));
  EXPECT_NE(content.find("0 0 0 rg\n200 65.52 17.36 2.48 re\n222.32 65.52 2.48 2.48 re\n259.52 6 2.48 2.48 re\nf\n"),
            std::string::npos);
}

TEST(PdfStamp, TextsAreOutlines) {
  const std::string content(asText(PdfStamp::appearanceContent("", std::nullopt, kDate)));
  EXPECT_EQ(content.substr(0, 2), "q\n");
  EXPECT_EQ(content.substr(content.size() - 2), "Q\n");
  EXPECT_NE(content.find("q\n1 1 1 rg\n0 0 268 74 re f\n1.4 w\n0 0.337 0.702 RG\n0 0 268 74 re S\n0 0.337 0.702 rg\n"),
            std::string::npos);
  // The empty signer leaves its colour line and nothing else; the next block follows at once.
  EXPECT_NE(content.find("f\n0 0 0 rg\n0 0 0 rg\n"), std::string::npos);
  // With no text operators in the content, the stamp needs no font in the PDF.
  EXPECT_EQ(content.find("Tf"), std::string::npos);
  EXPECT_EQ(content.find("BT"), std::string::npos);

  // Each Turkish letter has its own outline, different from its base letter's.
  const std::pair<const char *, const char *> letters[] = {
      {"\xC3\x87", "C"}, {"\xC4\x9E", "G"}, {"\xC4\xB0", "I"}, {"\xC3\x96", "O"}, {"\xC5\x9E", "S"}, {"\xC3\x9C", "U"},
      {"\xC3\xA7", "c"}, {"\xC4\x9F", "g"}, {"\xC4\xB1", "i"}, {"\xC3\xB6", "o"}, {"\xC5\x9F", "s"}, {"\xC3\xBC", "u"},
  };
  for (const auto &[letter, base] : letters) {
    const std::string path = PdfStamp::textPath(letter, true, 7, 6, 20, 74);
    EXPECT_FALSE(path.empty()) << letter;
    EXPECT_NE(path, PdfStamp::textPath(base, true, 7, 6, 20, 74)) << letter;
  }
  EXPECT_EQ(PdfStamp::textPath("   ", false, 6.5, 6, 33, 74), "");
  // A character the stamp font lacks is set in a substitute font.
  EXPECT_NE(PdfStamp::textPath("\xE2\x9C\x93", false, 6.5, 6, 33, 74), "");

  // Which font is found depends on the machine. Both have the same metrics, so the ascent at size
  // 8 is 7.24 either way.
  const PdfStamp::Font bold = PdfStamp::font(true, 8);
  EXPECT_TRUE(bold.postscriptName == "Arial-BoldMT" || bold.postscriptName == "LiberationSans-Bold")
      << bold.postscriptName;
  EXPECT_NEAR(bold.ascent, 8 * 0.905, 0.01);
}

TEST(PdfStampRendering, StampInsideItsBoxWithReadableQr) {
  const Bytes page = bytesOf(PdfFixtures::classicPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 595 842] >>",
      "<< /Type /Page /Parent 2 0 R >>",
      "<< /Type /Page /Parent 2 0 R >>",
  }));
  const auto prepared = PdfIncremental::prepare(page, stampRequest());
  TempDir dir;
  const auto pdf = writeFile(dir / "stamped.pdf", asText(prepared.filled(Bytes(100, 0x30))));

  // At 150 dpi the stamp's box on the last page is x 75..633 and y 62.5..216.7 (from the top).
  const Raster raster = render(pdf, 2, 150);
  // 595 points at 150 dpi are 1239.6 pixels, rounded up to 1240.
  ASSERT_EQ(raster.width, 1240);
  const DarkArea area = darkArea(raster);
  EXPECT_GT(area.count, 2000);
  EXPECT_GE(area.left, 73);
  EXPECT_LE(area.right, 635);
  EXPECT_GE(area.top, 60);
  EXPECT_LE(area.bottom, 219);
  EXPECT_LE(area.left, 77); // the frame itself is drawn
  EXPECT_GE(area.bottom, 214);
  EXPECT_EQ(decodedQr(pdf, 2), kQrText);

  // The first page stays blank.
  const Raster first = render(pdf, 1, 30);
  // 255 is white, so the whole first page must be untouched: the stamp went to the last page
  // alone.
  EXPECT_EQ(std::count(first.pixels.begin(), first.pixels.end(), 255), first.width * first.height);
}

TEST(PdfStampRendering, StampReadsUprightAtTheTopLeftOfWhatTheReaderSees) {
  // Every page here is shown as 595 x 842 points, so the stamp must look as on the plain A4 page: its
  // box at 36, 30 points from the top-left corner, the same pixels, a readable code, a valid signature.
  struct Case {
    const char *name;
    const char *treeExtra; // inherited by the page
    const char *pageExtra;
  };
  // The boxes are chosen to show the same size. The crop box 100 50 695 892 measures 595 x 842,
  // and 50 40 892 635 measures 842 x 595, which a quarter turn changes to 595 x 842. The plain
  // page must stay first, because the loop takes its image as the reference.
  const Case cases[] = {
      {"plain A4", "", "/MediaBox [0 0 595 842]"},
      {"crop box inside a larger media box", "", "/MediaBox [0 0 800 1000] /CropBox [100 50 695 892]"},
      {"crop box reaching past the media box", "", "/MediaBox [100 50 695 892] /CropBox [0 0 900 2000]"},
      {"turned 90 degrees", "", "/MediaBox [0 0 842 595] /Rotate 90"},
      {"turned 180 degrees", "", "/MediaBox [0 0 595 842] /Rotate 180"},
      {"turned 270 degrees", "", "/MediaBox [0 0 842 595] /Rotate 270"},
      {"turned -90 degrees and cropped by the page tree", "/Rotate -90 /CropBox [50 40 892 635]",
       "/MediaBox [0 0 1000 700]"},
  };
  constexpr int kDpi = 100;
  constexpr double kPixelsPerPoint = kDpi / 72.0;
  Raster reference;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = bytesOf(PdfFixtures::classicPdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 " + std::string(c.treeExtra) + " >>",
        "<< /Type /Page /Parent 2 0 R " + std::string(c.pageExtra) + " >>",
    }));
    const auto prepared = PdfIncremental::prepare(file, stampRequest());
    // This signs the prepared bytes with a real key, so it also shows that drawing the stamp for a
    // turned or cropped page leaves the signed ranges correct.
    const std::string verdict = PdfFixtures::pdfsigReport(prepared);
    EXPECT_NE(verdict.find("Signature is Valid."), std::string::npos) << verdict;

    TempDir dir;
    const auto pdf = writeFile(dir / "stamped.pdf", asText(prepared.filled(Bytes(100, 0x30))));
    const Raster raster = render(pdf, 1, kDpi);
    const DarkArea area = darkArea(raster);
    // At 100 dpi, 36 points are 50 pixels and the right edge, 304 points, is at 422. Two pixels
    // are allowed for the width of the frame and for smoothing.
    EXPECT_NEAR(area.left, 36 * kPixelsPerPoint, 2);
    EXPECT_NEAR(area.top, 30 * kPixelsPerPoint, 2);
    EXPECT_NEAR(area.right, (36 + 268) * kPixelsPerPoint, 2);
    EXPECT_NEAR(area.bottom, (30 + 74) * kPixelsPerPoint, 2);
    EXPECT_EQ(decodedQr(pdf, 1), kQrText);

    if (reference.pixels.empty()) {
      reference = raster;
      continue;
    }
    // Turned or mirrored, the texts and the code would land on other pixels.
    ASSERT_EQ(raster.width, reference.width);
    ASSERT_EQ(raster.height, reference.height);
    // The sizes were compared first because Raster::at does no range check, and the coordinates of
    // this page's dark area are used on both images.
    long difference = 0;
    for (int y = area.top; y <= area.bottom; ++y)
      for (int x = area.left; x <= area.right; ++x) difference += std::abs(raster.at(x, y) - reference.at(x, y));
    // Both edges belong to the area, hence the + 1. The sum divided by this count is the mean
    // difference in grey levels out of 255.
    const long pixels = static_cast<long>(area.right - area.left + 1) * (area.bottom - area.top + 1);
    EXPECT_LT(difference / std::max(pixels, 1L), 3) << "mean difference from the plain page";
  }
}

} // namespace
