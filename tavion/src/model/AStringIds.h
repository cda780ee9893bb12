// Identifiers of the strings in the tables the drawing object model registers (each source file
// registers the strings it shows); the numbers are shared with the translated string tables.
#pragma once

enum ETavionStringId : unsigned {
    IDS_UNDO_GROUP = 2015, // "Object/Group"
    IDS_COLOR_BLACK = 2038,
    IDS_COLOR_RED = 2039,
    IDS_COLOR_GREEN = 2040,
    IDS_COLOR_BLUE = 2041,
    IDS_LAYER_SUBSTRATE = 2042,
    IDS_LAYER_GRID = 2043,
    IDS_LAYER_GUIDE = 2044,
    IDS_COLOR_WHITE = 2046,
    IDS_COMPOUND = 2051, // "Object/Compound"
    IDS_LAYER = 2052,
    IDS_MASTER_PAGE = 2056,
    IDS_PAGE = 2057,
    IDS_GROUP_DESCRIPTION = 2063, // "%s (%d Objects)"
    IDS_LAYER_1 = 2075,
    IDS_MODEL_RGB = 2083,
    IDS_MODEL_CMYK = 2084,
    IDS_MODEL_LAB = 2092,
    IDS_MODEL_XYZ = 2093,
    // The labels of the document header's job information, in table order.
    IDS_HEADER_COMPANY = 2100,
    IDS_HEADER_STREET = 2101,
    IDS_HEADER_CITY = 2102,
    IDS_HEADER_STATE_ZIP = 2103,
    IDS_HEADER_COUNTRY = 2104,
    IDS_HEADER_PHONE = 2105,
    IDS_HEADER_FAX = 2106,
    IDS_HEADER_DESCRIPTION = 2107,
    IDS_HEADER_COMMENTS = 2108,
    IDS_HEADER_JOB_NUMBER = 2109,
    IDS_HEADER_CUSTOMER_NAME = 2110,
    IDS_HEADER_ORDER_TAKEN_BY = 2111,
    IDS_HEADER_ORDER_DATE = 2112,
    IDS_HEADER_TERMS = 2113,
    IDS_HEADER_DELIVERY_DATE = 2114,
    IDS_HEADER_SHIPPING = 2115,
    IDS_HEADER_PO_NUMBER = 2116,
    IDS_HEADER_PRICE = 2117,
    IDS_HEADER_FILE_NAME = 2118,
    IDS_LAB_VALUES = 2124,       // "(L=%d, A=%d, B=%d)"
    IDS_XYZ_VALUES = 2125,       // "(X=%d, Y=%d, Z=%d)"
    IDS_UNDO_SOLID_FILL = 10606, // "Fill/Solid Fill"
    IDS_LOADING_LIBRARY = 11197,
    IDS_RGB_VALUES = 11672,  // "(R=%d, G=%d, B=%d)"
    IDS_CMYK_VALUES = 11673, // "(C=%d,M=%d,Y=%d,K=%d)"

    // Colour management: the default intent's name and the rendering intent names, in intent order.
    IDS_INTENT_DEFAULT = 2091, // "Color Setting Default"
    IDS_INTENT_PERCEPTUAL = 11617,
    IDS_INTENT_RELATIVE = 11618,
    IDS_INTENT_SATURATION = 11619,
    IDS_INTENT_ABSOLUTE = 11620,
    IDS_INTENT_SPOT = 11621,
};
