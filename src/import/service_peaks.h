// Annual peaks from the responses of the agency's water-data service (the
// OGC API collection `peaks`), beside the RDB files of its legacy service:
//
//  - GeoJSON: a FeatureCollection whose features' properties hold
//    monitoring_location_id (USGS-02238500), parameter_code, unit_of_measure,
//    time (YYYY-MM-DD), water_year, value (a number as a string), qualifier
//    (a list of words) and peak_since (the year since which the peak is the
//    highest).  Responses come in pages: several pages may be saved one
//    after another in one file, or as a JSON array of pages, or in several
//    files.
//  - CSV: the same properties as columns, with a header row; pages saved one
//    after another repeat the header row, which is skipped.
//
// Only discharge (parameter 00060) is read; other parameters (the stage,
// 00065) are left out with a warning.
#pragma once

#include <string>

#include "import/peak_file.h"

namespace torrenta {

enum class PeakFileForm { Rdb, GeoJson, Csv };

// The form of a peak file, told by its content: JSON begins with '{' or '['
// (after a byte-order mark and blanks), the CSV form's first line names the
// monitoring_location_id column; anything else is read as RDB.
PeakFileForm peak_file_form(const std::string& text);

// Adds the peaks of one file, of any form, to `all`; its rows are marked as
// coming from all.sources.size() (the file's name is added there).  Throws
// ImportError naming the line (and, in JSON, the column) of a fault.
void add_peak_file(PeakFile& all, const std::string& text, const std::string& name);

// After the last file: a feature found twice (the same id: a page saved
// twice) is kept once, and a warning says so, as it does when every GeoJSON
// page read links to a next page (the last page is missing) or when the
// service matched more features than the pages hold.
void finish_peak_files(PeakFile& all);

// One file read alone: add_peak_file, then finish_peak_files.
PeakFile read_peaks(const std::string& text, const std::string& name = "");

}  // namespace torrenta
