#pragma once
// One satellite group of a batch as a structure of arrays: one contiguous column per
// quantity of the GP record, one row per satellite, so that each evaluation phase is
// a straight loop over columns.
//
// Columns, in order (0-based): 0 isimp (i32), 1-94 the GP record fields listed in
// TARVELO_SGP4_RECORD_COLUMNS, 95-100 the TEME state of the current epoch
// (x, y, z km; vx, vy, vz km/s), 101 error_code (i32).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "propagation/sgp4/gp_record.hpp"

namespace tarvelo::propagation {

// X(column, record field) for the 64-bit float columns 1 to 94, in column order;
// the 32-bit flags isimp (0) and irez (68) are listed with I(column, field).
#define TARVELO_SGP4_RECORD_COLUMNS(X, I)                                                                      \
    I(isimp, isimp) X(mo, mo) X(argpo, argpo) X(inclo, inclo) X(nodeo, nodeo) X(ecco, ecco)                    \
    X(no_unkozai, no_unkozai) X(bstar, bstar) X(mdot, mdot) X(argpdot, argpdot) X(nodedot, nodedot)            \
    X(nodecf, nodecf) X(cc1, cc1) X(cc4, cc4) X(cc5, cc5) X(d2, d2) X(d3, d3) X(d4, d4) X(omgcof, omgcof)      \
    X(xmcof, xmcof) X(delmo, delmo) X(sinmao, sinmao) X(eta, eta) X(t2cof, t2cof) X(t3cof, t3cof)              \
    X(t4cof, t4cof) X(t5cof, t5cof) X(radiusearthkm, radiusearthkm) X(xke, xke_) X(j2, j2_) X(j3oj2, j3oj2_)   \
    X(dedt, dedt) X(didt, didt) X(dmdt, dmdt) X(dnodt, dnodt) X(domdt, domdt) X(gsto, gsto) X(se2, se2)        \
    X(se3, se3) X(si2, si2) X(si3, si3) X(sl2, sl2) X(sl3, sl3) X(sl4, sl4) X(sgh2, sgh2) X(sgh3, sgh3)        \
    X(sgh4, sgh4) X(sh2, sh2) X(sh3, sh3) X(ee2, ee2) X(e3, e3) X(xi2, xi2) X(xi3, xi3) X(xl2, xl2)            \
    X(xl3, xl3) X(xl4, xl4) X(xgh2, xgh2) X(xgh3, xgh3) X(xgh4, xgh4) X(xh2, xh2) X(xh3, xh3) X(peo, peo)      \
    X(pgho, pgho) X(pho, pho) X(pinco, pinco) X(plo, plo) X(zmol, zmol) X(zmos, zmos) I(irez, irez)            \
    X(del1, del1) X(del2, del2) X(del3, del3) X(d2201, d2201) X(d2211, d2211) X(d3210, d3210)                  \
    X(d3222, d3222) X(d4410, d4410) X(d4422, d4422) X(d5220, d5220) X(d5232, d5232) X(d5421, d5421)            \
    X(d5433, d5433) X(xlamo, xlamo) X(xfact, xfact) X(t, t) X(aycof, aycof) X(xlcof, xlcof) X(con41, con41)    \
    X(x1mth2, x1mth2) X(x7thm1, x7thm1) X(sinio, sinio) X(cosio, cosio) X(atime, atime) X(xli, xli)            \
    X(xni, xni)

struct SGP4Columns {
#define TARVELO_F64_COLUMN(name, field) std::vector<double> name;
#define TARVELO_I32_COLUMN(name, field) std::vector<std::int32_t> name;
    TARVELO_SGP4_RECORD_COLUMNS(TARVELO_F64_COLUMN, TARVELO_I32_COLUMN)
#undef TARVELO_F64_COLUMN
#undef TARVELO_I32_COLUMN
    std::vector<double> x, y, z, vx, vy, vz;
    std::vector<std::int32_t> error_code;
    std::uint64_t rows = 0;

    // One row per record, in list order; the working columns start at zero.
    [[nodiscard]] static SGP4Columns from_records(std::span<const gp::GpRecord* const> records);

    // An independent copy of rows [start, end) with zeroed working columns.
    // Requires start <= end <= rows.
    [[nodiscard]] SGP4Columns slice(std::size_t start, std::size_t end) const;
};

}  // namespace tarvelo::propagation
