// zoLanguages.cpp: the language table and the POSIX locale seen as a Windows locale.
#include "foundation/system/zoLanguages.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "foundation/text/zoCase.h"
#include "platform/host/zoHost.h"

namespace zo {
namespace {

// Columns: code, English name, ISO 639-2/B, ISO 639-2/T, Windows abbreviation, Windows identifier.
// Rows 1-172 hold one language each, rows 173-261 regional variants.
constexpr std::array<LanguageRow, 261> kLanguageTable = {{
    {u"AA", u"Afar", u"AAR", u"", u"", u""},
    {u"AB", u"Abkhazian", u"ABK", u"", u"", u""},
    {u"AF", u"Afrikaans", u"AFR", u"", u"", u""},
    {u"SQ", u"Albanian", u"ALB", u"SQI", u"SQI", u"041C"},
    {u"AM", u"Amharic", u"AMH", u"", u"", u""},
    {u"AR", u"Arabic", u"ARA", u"", u"ARA", u"0401"},
    {u"AN", u"Aragonese", u"ARG", u"", u"ARG", u"1401"},
    {u"HY", u"Armenian", u"ARM", u"HYE", u"HYE", u"042B"},
    {u"AS", u"Assamese", u"ASM", u"", u"", u""},
    {u"AE", u"Avestan", u"AVE", u"", u"", u""},
    {u"AY", u"Aymara", u"AYM", u"", u"", u""},
    {u"AZ", u"Azerbaijani", u"AZE", u"", u"AZE", u"042C"},
    {u"BA", u"Bashkir", u"BAK", u"", u"", u""},
    {u"EU", u"Basque", u"BAQ", u"EUS", u"", u""},
    {u"BE", u"Belarusian", u"BEL", u"", u"BEL", u"0423"},
    {u"BN", u"Bengali", u"BEN", u"", u"", u""},
    {u"BH", u"Bihari languages", u"BIH", u"", u"", u""},
    {u"BI", u"Bislama", u"BIS", u"", u"", u""},
    {u"BS", u"Bosnian", u"BOS", u"", u"", u""},
    {u"BR", u"Breton", u"BRE", u"", u"", u""},
    {u"BG", u"Bulgarian", u"BUL", u"", u"", u""},
    {u"MY", u"Burmese", u"BUR", u"MYA", u"", u""},
    {u"CA", u"Catalan", u"CAT", u"", u"CAT", u"0403"},
    {u"CH", u"Chamorro", u"CHA", u"", u"", u""},
    {u"CE", u"Chechen", u"CHE", u"", u"", u""},
    {u"ZH", u"Chinese", u"CHI", u"ZHO", u"", u""},
    {u"CU", u"Church Slavic", u"CHU", u"", u"", u""},
    {u"CV", u"Chuvash", u"CHV", u"", u"", u""},
    {u"KW", u"Cornish", u"COR", u"", u"", u""},
    {u"CO", u"Corsican", u"COS", u"", u"", u""},
    {u"CS", u"Czech", u"CZE", u"CES", u"", u""},
    {u"DA", u"Danish", u"DAN", u"", u"DAN", u"0406"},
    {u"DV", u"Divehi", u"DIV", u"", u"DIV", u"0465"},
    {u"NL", u"Dutch", u"DUT", u"NLD", u"NLD", u"0413"},
    {u"DZ", u"Dzongkha", u"DZO", u"", u"", u""},
    {u"EN", u"English", u"ENG", u"", u"ENG", u"0809"},
    {u"EO", u"Esperanto", u"EPO", u"", u"", u""},
    {u"ET", u"Estonian", u"EST", u"", u"", u""},
    {u"FO", u"Faroese", u"FAO", u"", u"", u""},
    {u"FJ", u"Fijian", u"FIJ", u"", u"", u""},
    {u"FI", u"Finnish", u"FIN", u"", u"FIN", u"040B"},
    {u"FR", u"French", u"FRE", u"FRA", u"FRA", u"040C"},
    {u"FY", u"Western Frisian", u"FRY", u"", u"", u""},
    {u"KA", u"Georgian", u"GEO", u"KAT", u"KAT", u"0437"},
    {u"DE", u"German", u"GER", u"DEU", u"DEU", u"0407"},
    {u"GD", u"Scottish Gaelic", u"GLA", u"", u"", u""},
    {u"GA", u"Irish", u"GLE", u"", u"", u""},
    {u"GL", u"Galician", u"GLG", u"", u"", u""},
    {u"GV", u"Manx", u"GLV", u"", u"", u""},
    {u"EL", u"Greek", u"GRE", u"ELL", u"ELL", u"0408"},
    {u"GN", u"Guarani", u"GRN", u"", u"", u""},
    {u"GU", u"Gujarati", u"GUJ", u"", u"GUJ", u"0447"},
    {u"HT", u"Haitian", u"HAT", u"", u"", u""},
    {u"HA", u"Hausa", u"HAU", u"", u"", u""},
    {u"HE", u"Hebrew", u"HEB", u"", u"HEB", u"040D"},
    {u"HZ", u"Herero", u"HER", u"", u"", u""},
    {u"HI", u"Hindi", u"HIN", u"", u"HIN", u"0439"},
    {u"HO", u"Hiri Motu", u"HMO", u"", u"", u""},
    {u"HU", u"Hungarian", u"HUN", u"", u"HUN", u"040E"},
    {u"IS", u"Icelandic", u"ICE", u"ISL", u"ISL", u"040F"},
    {u"IO", u"Ido", u"IDO", u"", u"", u""},
    {u"II", u"Sichuan Yi", u"III", u"", u"", u""},
    {u"IU", u"Inuktitut", u"IKU", u"", u"", u""},
    {u"IE", u"Interlingue", u"ILE", u"", u"", u""},
    {u"IA", u"Interlingua", u"INA", u"", u"", u""},
    {u"ID", u"Indonesian", u"IND", u"", u"IND", u"0421"},
    {u"IK", u"Inupiaq", u"IPK", u"", u"", u""},
    {u"IT", u"Italian", u"ITA", u"", u"ITA", u"0410"},
    {u"JV", u"Javanese", u"JAV", u"", u"", u""},
    {u"JA", u"Japanese", u"JPN", u"", u"JPN", u"0411"},
    {u"KL", u"Kalaallisut", u"KAL", u"", u"", u""},
    {u"KN", u"Kannada", u"KAN", u"", u"KAN", u"044B"},
    {u"KS", u"Kashmiri", u"KAS", u"", u"", u""},
    {u"KK", u"Kazakh", u"KAZ", u"", u"", u""},
    {u"KM", u"Central Khmer", u"KHM", u"", u"", u""},
    {u"KI", u"Kikuyu", u"KIK", u"", u"", u""},
    {u"RW", u"Kinyarwanda", u"KIN", u"", u"", u""},
    {u"KY", u"Kirghiz", u"KIR", u"", u"", u""},
    {u"KV", u"Komi", u"KOM", u"", u"", u""},
    {u"KO", u"Korean", u"KOR", u"", u"KOR", u"0412"},
    {u"KJ", u"Kuanyama", u"KUA", u"", u"", u""},
    {u"KU", u"Kurdish", u"KUR", u"", u"", u""},
    {u"LO", u"Lao", u"LAO", u"", u"", u""},
    {u"LA", u"Latin", u"LAT", u"", u"", u""},
    {u"LV", u"Latvian", u"LAV", u"", u"", u""},
    {u"LI", u"Limburgan", u"LIM", u"", u"", u""},
    {u"LN", u"Lingala", u"LIN", u"", u"", u""},
    {u"LT", u"Lithuanian", u"LIT", u"", u"", u""},
    {u"LB", u"Luxembourgish", u"LTZ", u"", u"", u""},
    {u"MK", u"Macedonian", u"MAC", u"MKD", u"", u""},
    {u"MH", u"Marshallese", u"MAH", u"", u"", u""},
    {u"ML", u"Malayalam", u"MAL", u"", u"", u""},
    {u"MI", u"Maori", u"MAO", u"MRI", u"", u""},
    {u"MR", u"Marathi", u"MAR", u"", u"MAR", u"044E"},
    {u"MS", u"Malay", u"MAY", u"MSA", u"", u""},
    {u"MG", u"Malagasy", u"MLG", u"", u"", u""},
    {u"MT", u"Maltese", u"MLT", u"", u"", u""},
    {u"MO", u"Moldavian", u"MOL", u"", u"", u""},
    {u"MN", u"Mongolian", u"MON", u"", u"MON", u"0450"},
    {u"NA", u"Nauru", u"NAU", u"", u"", u""},
    {u"NV", u"Navajo", u"NAV", u"", u"", u""},
    {u"NR", u"South Ndebele", u"NBL", u"", u"", u""},
    {u"ND", u"North Ndebele", u"NDE", u"", u"", u""},
    {u"NG", u"Ndonga", u"NDO", u"", u"", u""},
    {u"NE", u"Nepali", u"NEP", u"", u"", u""},
    {u"NN", u"Norwegian Nynorsk", u"NNO", u"", u"", u""},
    {u"NB", u"Norwegian Bokmål", u"NOB", u"", u"", u""},
    {u"NO", u"Norwegian", u"NOR", u"", u"NOR", u"0414"},
    {u"NY", u"Chichewa", u"NYA", u"", u"", u""},
    {u"OC", u"Occitan", u"OCI", u"", u"", u""},
    {u"OR", u"Oriya", u"ORI", u"", u"", u""},
    {u"OM", u"Oromo", u"ORM", u"", u"", u""},
    {u"OS", u"Ossetian", u"OSS", u"", u"", u""},
    {u"PA", u"Panjabi", u"PAN", u"", u"PAN", u"0446"},
    {u"FA", u"Persian", u"PER", u"FAS", u"", u""},
    {u"PI", u"Pali", u"PLI", u"", u"", u""},
    {u"PL", u"Polish", u"POL", u"", u"", u""},
    {u"PT", u"Portuguese", u"POR", u"", u"", u""},
    {u"PS", u"Pushto", u"PUS", u"", u"", u""},
    {u"QU", u"Quechua", u"QUE", u"", u"", u""},
    {u"RM", u"Romansh", u"ROH", u"", u"", u""},
    {u"RO", u"Romanian", u"RUM", u"RON", u"", u""},
    {u"RN", u"Rundi", u"RUN", u"", u"", u""},
    {u"RU", u"Russian", u"RUS", u"", u"RUS", u"0419"},
    {u"SG", u"Sango", u"SAG", u"", u"", u""},
    {u"SA", u"Sanskrit", u"SAN", u"", u"SAN", u"044F"},
    {u"SR", u"Serbian", u"SCC", u"SRP", u"", u""},
    {u"HR", u"Croatian", u"SCR", u"HRV", u"HRV", u"041A"},
    {u"SI", u"Sinhala", u"SIN", u"", u"", u""},
    {u"SK", u"Slovak", u"SLO", u"SLK", u"", u""},
    {u"SL", u"Slovenian", u"SLV", u"", u"SLV", u"0424"},
    {u"SE", u"Northern Sami", u"SME", u"", u"", u""},
    {u"SM", u"Samoan", u"SMO", u"", u"", u""},
    {u"SN", u"Shona", u"SNA", u"", u"", u""},
    {u"SD", u"Sindhi", u"SND", u"", u"", u""},
    {u"SO", u"Somali", u"SOM", u"", u"", u""},
    {u"ST", u"Southern Sotho", u"SOT", u"", u"", u""},
    {u"ES", u"Spanish", u"SPA", u"", u"", u""},
    {u"SC", u"Sardinian", u"SRD", u"", u"", u""},
    {u"SS", u"Swati", u"SSW", u"", u"", u""},
    {u"SU", u"Sundanese", u"SUN", u"", u"", u""},
    {u"SW", u"Swahili", u"SWA", u"", u"", u""},
    {u"SV", u"Swedish", u"SWE", u"", u"", u""},
    {u"TY", u"Tahitian", u"TAH", u"", u"", u""},
    {u"TA", u"Tamil", u"TAM", u"", u"TAM", u"0449"},
    {u"TT", u"Tatar", u"TAT", u"", u"", u""},
    {u"TE", u"Telugu", u"TEL", u"", u"TEL", u"044A"},
    {u"TG", u"Tajik", u"TGK", u"", u"", u""},
    {u"TL", u"Tagalog", u"TGL", u"", u"", u""},
    {u"TH", u"Thai", u"THA", u"", u"THA", u"041E"},
    {u"BO", u"Tibetan", u"TIB", u"BOD", u"", u""},
    {u"TI", u"Tigrinya", u"TIR", u"", u"", u""},
    {u"TO", u"Tonga", u"TON", u"", u"", u""},
    {u"TN", u"Tswana", u"TSN", u"", u"", u""},
    {u"TS", u"Tsonga", u"TSO", u"", u"", u""},
    {u"TK", u"Turkmen", u"TUK", u"", u"", u""},
    {u"TR", u"Turkish", u"TUR", u"", u"", u""},
    {u"TW", u"Twi", u"TWI", u"", u"", u""},
    {u"UG", u"Uighur", u"UIG", u"", u"", u""},
    {u"UK", u"Ukrainian", u"UKR", u"", u"UKR", u"0422"},
    {u"UR", u"Urdu", u"URD", u"", u"URD", u"0420"},
    {u"UZ", u"Uzbek", u"UZB", u"", u"UZB", u"0443"},
    {u"VI", u"Vietnamese", u"VIE", u"", u"", u""},
    {u"VO", u"Volapük", u"VOL", u"", u"", u""},
    {u"CY", u"Welsh", u"WEL", u"CYM", u"", u""},
    {u"WA", u"Walloon", u"WLN", u"", u"", u""},
    {u"WO", u"Wolof", u"WOL", u"", u"", u""},
    {u"XH", u"Xhosa", u"XHO", u"", u"", u""},
    {u"YI", u"Yiddish", u"YID", u"", u"", u""},
    {u"YO", u"Yoruba", u"YOR", u"", u"", u""},
    {u"ZA", u"Zhuang", u"ZHA", u"", u"", u""},
    {u"ZU", u"Zulu", u"ZUL", u"", u"", u""},
    {u"AF", u"Afrikaans - South Africa", u"", u"", u"AFK", u"0436"},
    {u"AR", u"Arabic - Bahrain", u"", u"", u"ARH", u"3C01"},
    {u"AR", u"Arabic - Egypt", u"", u"", u"ARE", u"0C01"},
    {u"AR", u"Arabic - Iraq", u"", u"", u"ARI", u"0801"},
    {u"AR", u"Arabic - Jordan", u"", u"", u"ARJ", u"2C01"},
    {u"AR", u"Arabic - Kuwait", u"", u"", u"ARK", u"3401"},
    {u"AR", u"Arabic - Lebanon", u"", u"", u"ARB", u"3001"},
    {u"AR", u"Arabic - Libya", u"", u"", u"ARL", u"1001"},
    {u"AR", u"Arabic - Oman", u"", u"", u"ARO", u"2001"},
    {u"AR", u"Arabic - Qatar", u"", u"", u"ARQ", u"4001"},
    {u"AR", u"Arabic - Syria", u"", u"", u"ARS", u"2801"},
    {u"AR", u"Arabic - Tunisia", u"", u"", u"ART", u"1C01"},
    {u"AR", u"Arabic - United Arab Emirates", u"", u"", u"ARU", u"3801"},
    {u"AR", u"Arabic - Yemen", u"", u"", u"ARY", u"2401"},
    {u"EU", u"Basque - Spain", u"", u"", u"EUQ", u"042D"},
    {u"BG", u"Bulgarian - Bulgaria", u"", u"", u"BGR", u"0402"},
    {u"ZH", u"Chinese - Hong Kong", u"", u"", u"ZHH", u"0C04"},
    {u"ZH", u"Chinese - Macao", u"", u"", u"ZHM", u"1404"},
    {u"ZH", u"Chinese - China", u"", u"", u"CHS", u"0804"},
    {u"ZH", u"Chinese - Singapore", u"", u"", u"ZHI", u"1004"},
    {u"ZH", u"Chinese - Taiwan", u"", u"", u"CHT", u"0404"},
    {u"CS", u"Czech - Czechia", u"", u"", u"CSY", u"0405"},
    {u"NL", u"Dutch - Belgium", u"", u"", u"NLB", u"0813"},
    {u"EN", u"English - Australia", u"", u"", u"ENA", u"0C09"},
    {u"EN", u"English - Belize", u"", u"", u"ENL", u"2809"},
    {u"EN", u"English - Canada", u"", u"", u"ENC", u"1009"},
    {u"EN", u"English - Caribbean", u"", u"", u"ENB", u"2409"},
    {u"EN", u"English - Ireland", u"", u"", u"ENI", u"1809"},
    {u"EN", u"English - Jamaica", u"", u"", u"ENJ", u"2009"},
    {u"EN", u"English - New Zealand", u"", u"", u"ENZ", u"1409"},
    {u"EN", u"English - Philippines", u"", u"", u"ENP", u"3409"},
    {u"EN", u"English - South Africa", u"", u"", u"ENS", u"1C09"},
    {u"EN", u"English - Trinidad and Tobago", u"", u"", u"ENT", u"2C09"},
    {u"EN", u"English - United States", u"", u"", u"ENU", u"0409"},
    {u"EN", u"English - Zimbabwe", u"", u"", u"ENW", u"3009"},
    {u"ET", u"Estonian - Estonia", u"", u"", u"ETI", u"0425"},
    {u"FO", u"Faroese - Faroe Islands", u"FAO", u"", u"FOS", u"0438"},
    {u"FR", u"French - Belgium", u"", u"", u"FRB", u"080C"},
    {u"FR", u"French - Canada", u"", u"", u"FRC", u"0C0C"},
    {u"FR", u"French - Luxembourg", u"", u"", u"FRL", u"140C"},
    {u"FR", u"French - Monaco", u"", u"", u"FRM", u"180C"},
    {u"FR", u"French - Switzerland", u"", u"", u"FRS", u"100C"},
    {u"MK", u"Macedonian - North Macedonia", u"MAC", u"MKD", u"MKI", u"042F"},
    {u"GL", u"Galician - Spain", u"", u"", u"GLC", u"0456"},
    {u"DE", u"German - Austria", u"", u"", u"DEA", u"0C07"},
    {u"DE", u"German - Liechtenstein", u"", u"", u"DEC", u"1407"},
    {u"DE", u"German - Luxembourg", u"", u"", u"DEL", u"1007"},
    {u"DE", u"German - Switzerland", u"", u"", u"DES", u"0807"},
    {u"IT", u"Italian - Switzerland", u"", u"", u"ITS", u"0810"},
    {u"KK", u"Kazakh - Kazakhstan", u"", u"", u"KKZ", u"043F"},
    {u"KY", u"Kirghiz - Kyrgyzstan", u"KIR", u"", u"KYR", u"0440"},
    {u"LV", u"Latvian - Latvia", u"", u"", u"LVI", u"0426"},
    {u"LT", u"Lithuanian - Lithuania", u"", u"", u"LTH", u"0427"},
    {u"ML", u"Malay - Brunei Darussalam", u"", u"", u"MSB", u"083E"},
    {u"ML", u"Malay - Malaysia", u"", u"", u"MSL", u"043E"},
    {u"NN", u"Norwegian Nynorsk - Norway", u"", u"", u"NON", u"0814"},
    {u"PL", u"Polish - Poland", u"", u"", u"PLK", u"0415"},
    {u"PT", u"Portuguese - Brazil", u"", u"", u"PTB", u"0416"},
    {u"PT", u"Portuguese - Portugal", u"", u"", u"PTG", u"0816"},
    {u"RO", u"Romanian - Romania", u"", u"", u"ROM", u"0418"},
    {u"SR", u"Serbian - Serbia (Cyrillic)", u"", u"", u"SRB", u"0C1A"},
    {u"SR", u"Serbian - Serbia (Latin)", u"", u"", u"SRL", u"081A"},
    {u"SK", u"Slovak - Slovakia", u"", u"", u"SKY", u"041B"},
    {u"ES", u"Spanish - Argentina", u"", u"", u"ESS", u"2C0A"},
    {u"ES", u"Spanish - Bolivia", u"", u"", u"ESB", u"400A"},
    {u"ES", u"Spanish - Chile", u"", u"", u"ESL", u"340A"},
    {u"ES", u"Spanish - Colombia", u"", u"", u"ESO", u"240A"},
    {u"ES", u"Spanish - Costa Rica", u"", u"", u"ESC", u"140A"},
    {u"ES", u"Spanish - Dominican Republic", u"", u"", u"ESD", u"1C0A"},
    {u"ES", u"Spanish - Ecuador", u"", u"", u"ESF", u"300A"},
    {u"ES", u"Spanish - El Salvador", u"", u"", u"ESE", u"440A"},
    {u"ES", u"Spanish - Guatemala", u"", u"", u"ESG", u"100A"},
    {u"ES", u"Spanish - Honduras", u"", u"", u"ESH", u"480A"},
    {u"ES", u"Spanish - Mexico", u"", u"", u"ESM", u"080A"},
    {u"ES", u"Spanish - Nicaragua", u"", u"", u"ESI", u"4C0A"},
    {u"ES", u"Spanish - Panama", u"", u"", u"ESA", u"180A"},
    {u"ES", u"Spanish - Paraguay", u"", u"", u"ESZ", u"3C0A"},
    {u"ES", u"Spanish - Peru", u"", u"", u"ESR", u"280A"},
    {u"ES", u"Spanish - Puerto Rico", u"", u"", u"ESU", u"500A"},
    {u"ES", u"Spanish - Spain (International Sort)", u"", u"", u"ESN", u"0C0A"},
    {u"ES", u"Spanish - Spain (Traditional Sort)", u"", u"", u"ESP", u"040A"},
    {u"ES", u"Spanish - Uruguay", u"", u"", u"ESY", u"380A"},
    {u"ES", u"Spanish - Venezuela", u"", u"", u"ESV", u"200A"},
    {u"SW", u"Swahili - Kenya", u"", u"", u"SWK", u"0441"},
    {u"SV", u"Swedish - Finland", u"", u"", u"SVF", u"081D"},
    {u"SV", u"Swedish - Sweden", u"", u"", u"SVE", u"041D"},
    {u"TT", u"Tatar - Russia", u"", u"", u"TTT", u"0444"},
    {u"TR", u"Turkish - Turkey", u"", u"", u"TRK", u"041F"},
    {u"VI", u"Vietnamese - Vietnam", u"", u"", u"VIT", u"042A"},
}};

// A POSIX locale that stands for a Windows locale of the table. The abbreviation is the table's for
// that identifier unless `abbreviation` says otherwise.
struct WindowsLocale {
  std::string_view language;
  std::string_view territory;
  std::string_view modifier;
  StringView languageId;
  StringView abbreviation;
};

// The identifiers of the table with the POSIX locale each one stands for; for a locale listed twice the
// first entry wins. Three locales report their language's ISO code instead of their Windows
// abbreviation, because the table answers that abbreviation with another language: "ARG" (Arabic -
// Algeria) is the ISO code of Aragonese, and "MSB"/"MSL" (Malay) sit on rows coded "ML" (Malayalam).
// Their identifiers are still reported; the walk meets the language row before the identifier's row.
// clang-format off
constexpr WindowsLocale kWindowsLocales[] = {
    {"sq", "AL", "", u"041C", u""},
    {"ar", "SA", "", u"0401", u""},
    {"ar", "DZ", "", u"1401", u"ARA"},
    {"hy", "AM", "", u"042B", u""},
    {"az", "AZ", "", u"042C", u""},
    {"be", "BY", "", u"0423", u""},
    {"ca", "ES", "", u"0403", u""},
    {"da", "DK", "", u"0406", u""},
    {"dv", "MV", "", u"0465", u""},
    {"nl", "NL", "", u"0413", u""},
    {"en", "GB", "", u"0809", u""},
    {"fi", "FI", "", u"040B", u""},
    {"fr", "FR", "", u"040C", u""},
    {"ka", "GE", "", u"0437", u""},
    {"de", "DE", "", u"0407", u""},
    {"el", "GR", "", u"0408", u""},
    {"gu", "IN", "", u"0447", u""},
    {"he", "IL", "", u"040D", u""},
    {"hi", "IN", "", u"0439", u""},
    {"hu", "HU", "", u"040E", u""},
    {"is", "IS", "", u"040F", u""},
    {"id", "ID", "", u"0421", u""},
    {"it", "IT", "", u"0410", u""},
    {"ja", "JP", "", u"0411", u""},
    {"kn", "IN", "", u"044B", u""},
    {"ko", "KR", "", u"0412", u""},
    {"mr", "IN", "", u"044E", u""},
    {"mn", "MN", "", u"0450", u""},
    {"nb", "NO", "", u"0414", u""},
    {"no", "NO", "", u"0414", u""},
    {"pa", "IN", "", u"0446", u""},
    {"ru", "RU", "", u"0419", u""},
    {"sa", "IN", "", u"044F", u""},
    {"hr", "HR", "", u"041A", u""},
    {"sl", "SI", "", u"0424", u""},
    {"ta", "IN", "", u"0449", u""},
    {"te", "IN", "", u"044A", u""},
    {"th", "TH", "", u"041E", u""},
    {"uk", "UA", "", u"0422", u""},
    {"ur", "PK", "", u"0420", u""},
    {"uz", "UZ", "", u"0443", u""},
    {"af", "ZA", "", u"0436", u""},
    {"ar", "BH", "", u"3C01", u""},
    {"ar", "EG", "", u"0C01", u""},
    {"ar", "IQ", "", u"0801", u""},
    {"ar", "JO", "", u"2C01", u""},
    {"ar", "KW", "", u"3401", u""},
    {"ar", "LB", "", u"3001", u""},
    {"ar", "LY", "", u"1001", u""},
    {"ar", "OM", "", u"2001", u""},
    {"ar", "QA", "", u"4001", u""},
    {"ar", "SY", "", u"2801", u""},
    {"ar", "TN", "", u"1C01", u""},
    {"ar", "AE", "", u"3801", u""},
    {"ar", "YE", "", u"2401", u""},
    {"eu", "ES", "", u"042D", u""},
    {"bg", "BG", "", u"0402", u""},
    {"zh", "HK", "", u"0C04", u""},
    {"zh", "MO", "", u"1404", u""},
    {"zh", "CN", "", u"0804", u""},
    {"zh", "SG", "", u"1004", u""},
    {"zh", "TW", "", u"0404", u""},
    {"cs", "CZ", "", u"0405", u""},
    {"nl", "BE", "", u"0813", u""},
    {"en", "AU", "", u"0C09", u""},
    {"en", "BZ", "", u"2809", u""},
    {"en", "CA", "", u"1009", u""},
    {"en", "IE", "", u"1809", u""},
    {"en", "JM", "", u"2009", u""},
    {"en", "NZ", "", u"1409", u""},
    {"en", "PH", "", u"3409", u""},
    {"en", "ZA", "", u"1C09", u""},
    {"en", "TT", "", u"2C09", u""},
    {"en", "US", "", u"0409", u""},
    {"en", "ZW", "", u"3009", u""},
    {"et", "EE", "", u"0425", u""},
    {"fo", "FO", "", u"0438", u""},
    {"fr", "BE", "", u"080C", u""},
    {"fr", "CA", "", u"0C0C", u""},
    {"fr", "LU", "", u"140C", u""},
    {"fr", "MC", "", u"180C", u""},
    {"fr", "CH", "", u"100C", u""},
    {"mk", "MK", "", u"042F", u""},
    {"gl", "ES", "", u"0456", u""},
    {"de", "AT", "", u"0C07", u""},
    {"de", "LI", "", u"1407", u""},
    {"de", "LU", "", u"1007", u""},
    {"de", "CH", "", u"0807", u""},
    {"it", "CH", "", u"0810", u""},
    {"kk", "KZ", "", u"043F", u""},
    {"ky", "KG", "", u"0440", u""},
    {"lv", "LV", "", u"0426", u""},
    {"lt", "LT", "", u"0427", u""},
    {"ms", "BN", "", u"083E", u"MSA"},
    {"ms", "MY", "", u"043E", u"MSA"},
    {"nn", "NO", "", u"0814", u""},
    {"pl", "PL", "", u"0415", u""},
    {"pt", "BR", "", u"0416", u""},
    {"pt", "PT", "", u"0816", u""},
    {"ro", "RO", "", u"0418", u""},
    {"sr", "RS", "", u"0C1A", u""},
    {"sr", "RS", "latin", u"081A", u""},
    {"sk", "SK", "", u"041B", u""},
    {"es", "AR", "", u"2C0A", u""},
    {"es", "BO", "", u"400A", u""},
    {"es", "CL", "", u"340A", u""},
    {"es", "CO", "", u"240A", u""},
    {"es", "CR", "", u"140A", u""},
    {"es", "DO", "", u"1C0A", u""},
    {"es", "EC", "", u"300A", u""},
    {"es", "SV", "", u"440A", u""},
    {"es", "GT", "", u"100A", u""},
    {"es", "HN", "", u"480A", u""},
    {"es", "MX", "", u"080A", u""},
    {"es", "NI", "", u"4C0A", u""},
    {"es", "PA", "", u"180A", u""},
    {"es", "PY", "", u"3C0A", u""},
    {"es", "PE", "", u"280A", u""},
    {"es", "PR", "", u"500A", u""},
    {"es", "ES", "", u"0C0A", u""},
    {"es", "ES", "", u"040A", u""},
    {"es", "UY", "", u"380A", u""},
    {"es", "VE", "", u"200A", u""},
    {"sw", "KE", "", u"0441", u""},
    {"sv", "FI", "", u"081D", u""},
    {"sv", "SE", "", u"041D", u""},
    {"tt", "RU", "", u"0444", u""},
    {"tr", "TR", "", u"041F", u""},
    {"vi", "VN", "", u"042A", u""},
};
// clang-format on

constexpr uint32_t kLocaleFlagBits = 0x80000000u | 0x40000000u;

// The Windows facts of the user's locale.
struct WindowsFacts {
  platform::LocaleFacts posix;
  StringView abbreviation;
  StringView languageId;
  const LanguageRow* languageRow = nullptr;  // the first row of the locale's language, if any
};

const WindowsLocale* FindWindowsLocale(const platform::LocaleFacts& facts, std::string_view modifier) {
  for (const WindowsLocale& locale : kWindowsLocales) {
    if (locale.language == facts.language && locale.territory == facts.territory &&
        locale.modifier == modifier) {
      return &locale;
    }
  }
  return nullptr;
}

const LanguageRow* FirstRowWithCode(StringView code) {
  for (const LanguageRow& row : kLanguageTable) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

StringView AbbreviationOfLanguageId(StringView languageId) {
  for (const LanguageRow& row : kLanguageTable) {
    if (row.languageId == languageId) return row.windowsAbbreviation;
  }
  return {};
}

// A language's own abbreviation: its Windows abbreviation where the table has one, else its ISO code.
StringView LanguageAbbreviation(const LanguageRow& row) {
  if (!row.windowsAbbreviation.empty()) return row.windowsAbbreviation;
  return row.iso639Terminology.empty() ? row.iso639Bibliographic : row.iso639Terminology;
}

WindowsFacts UserWindowsFacts() {
  WindowsFacts facts;
  facts.posix = platform::UserLocale();
  facts.languageRow = FirstRowWithCode(UpperCaseText(Widen(facts.posix.language)));
  const WindowsLocale* locale = FindWindowsLocale(facts.posix, facts.posix.modifier);
  if (locale == nullptr && !facts.posix.modifier.empty()) locale = FindWindowsLocale(facts.posix, "");
  if (locale != nullptr) {
    facts.languageId = locale->languageId;
    facts.abbreviation =
        locale->abbreviation.empty() ? AbbreviationOfLanguageId(locale->languageId) : locale->abbreviation;
  } else if (facts.languageRow != nullptr) {
    facts.languageId = facts.languageRow->languageId;
    facts.abbreviation = LanguageAbbreviation(*facts.languageRow);
  }
  return facts;
}

}  // namespace

std::span<const LanguageRow> LanguageTools::LanguageTable() noexcept { return kLanguageTable; }

String LanguageTools::GetWindowsLanguage(uint32_t localeType) {
  const WindowsFacts facts = UserWindowsFacts();
  switch (localeType & ~kLocaleFlagBits) {
    case kLocaleLanguageId:
      return String(facts.languageId);
    case kLocaleAbbreviatedLanguage:
      return String(facts.abbreviation);
    case kLocaleIso639Name:
      return Widen(facts.posix.language);
    case kLocaleIso3166Name:
      return Widen(facts.posix.territory);
    case kLocaleName:
      return Widen(facts.posix.territory.empty() ? facts.posix.language
                                                 : facts.posix.language + "-" + facts.posix.territory);
    case kLocaleIso639Name2:
      if (facts.languageRow == nullptr)
        return Widen(facts.posix.language.size() == 3 ? facts.posix.language : "");
      return LowerCaseText(facts.languageRow->iso639Terminology.empty()
                               ? facts.languageRow->iso639Bibliographic
                               : facts.languageRow->iso639Terminology);
    case kLocaleEnglishLanguageName:
      return facts.languageRow == nullptr ? String() : String(facts.languageRow->name);
    default:
      return {};
  }
}

String LanguageTools::GetShortWindowsLanguage(StringView defaultCode) {
  // One reading of the environment for both facts, so they always describe the same locale.
  const WindowsFacts facts = UserWindowsFacts();
  return ShortLanguageCode(facts.abbreviation, facts.languageId, defaultCode);
}

String LanguageTools::ShortLanguageCode(StringView abbreviation, StringView identifier,
                                        StringView defaultCode) {
  for (const LanguageRow& row : kLanguageTable) {
    // An empty cell never matches: otherwise an unknown abbreviation (empty) would hit the first
    // regional row, which has no ISO codes, and answer "AF".
    if ((!row.iso639Bibliographic.empty() && row.iso639Bibliographic == abbreviation) ||
        (!row.iso639Terminology.empty() && row.iso639Terminology == abbreviation) ||
        (!row.windowsAbbreviation.empty() && row.windowsAbbreviation == abbreviation) ||
        (!row.languageId.empty() && row.languageId == identifier)) {
      return UpperCaseText(row.code);
    }
  }
  return UpperCaseText(defaultCode);
}

std::string LanguageTools::PosixLocaleOfLanguageId(StringView languageId) {
  for (const WindowsLocale& locale : kWindowsLocales) {
    if (locale.languageId != languageId) continue;
    std::string name = std::string(locale.language) + "_" + std::string(locale.territory);
    if (!locale.modifier.empty()) name += "@" + std::string(locale.modifier);
    return name;
  }
  return {};
}

}  // namespace zo
