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
#define TARVELO_SGP4_RECORD_COLUMNS(X, I)                                                                        \
    I(isimp, isimp) X(mo, mo) X(argpo, argpo) X(inclo, inclo) X(nodeo, nodeo) X(ecco, ecco)                      \
    X(no_unkozai, no_unkozai) X(bstar, bstar) X(mdot, mdot) X(argpdot, argpdot) X(nodedot, nodedot)              \
    X(nodecf, nodecf) X(cc1, cc1) X(cc4, cc4) X(cc5, cc5) X(d2, d2) X(d3, d3) X(d4, d4) X(omgcof, omgcof)        \
    X(xmcof, xmcof) X(delmo, delmo) X(sinmao, sinmao) X(eta, eta) X(t2cof, t2cof) X(t3cof, t3cof)                \
    X(t4cof, t4cof) X(t5cof, t5cof) X(radiusearthkm, radiusearthkm) X(xke, xke_) X(j2, j2_)                      \
    X(j3oj2, j3oj2_) X(dedt, dedt) X(didt, didt) X(dmdt, dmdt) X(dnodt, dnodt) X(domdt, domdt)                   \
    X(gsto, gsto) X(se2, solar.e2) X(se3, solar.e3) X(si2, solar.i2) X(si3, solar.i3) X(sl2, solar.l2)           \
    X(sl3, solar.l3) X(sl4, solar.l4) X(sgh2, solar.gh2) X(sgh3, solar.gh3) X(sgh4, solar.gh4)                   \
    X(sh2, solar.h2) X(sh3, solar.h3) X(ee2, lunar.e2) X(e3, lunar.e3) X(xi2, lunar.i2) X(xi3, lunar.i3)         \
    X(xl2, lunar.l2) X(xl3, lunar.l3) X(xl4, lunar.l4) X(xgh2, lunar.gh2) X(xgh3, lunar.gh3)                     \
    X(xgh4, lunar.gh4) X(xh2, lunar.h2) X(xh3, lunar.h3) X(peo, peo) X(pgho, pgho) X(pho, pho)                   \
    X(pinco, pinco) X(plo, plo) X(zmol, zmol) X(zmos, zmos) I(irez, irez) X(del1, one_day.del1)                  \
    X(del2, one_day.del2) X(del3, one_day.del3) X(d2201, half_day.d2201) X(d2211, half_day.d2211)                \
    X(d3210, half_day.d3210) X(d3222, half_day.d3222) X(d4410, half_day.d4410) X(d4422, half_day.d4422)          \
    X(d5220, half_day.d5220) X(d5232, half_day.d5232) X(d5421, half_day.d5421) X(d5433, half_day.d5433)          \
    X(xlamo, xlamo) X(xfact, xfact) X(t, t) X(aycof, aycof) X(xlcof, xlcof) X(con41, con41)                      \
    X(x1mth2, x1mth2) X(x7thm1, x7thm1) X(sinio, sinio) X(cosio, cosio) X(atime, atime) X(xli, xli)              \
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
