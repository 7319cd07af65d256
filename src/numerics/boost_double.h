// Boost.Math in double precision, the same in every build.
//
// Boost.Math writes many of its double-precision coefficients as long
// double literals and converts them to double when used.  Long double is 80
// bits on x86-64 and 128 bits in WebAssembly, so such a constant can round
// to a different double in the programs and in the web page, and every
// special function built on it (the gamma and beta functions, the
// incomplete beta and its inverse) then differs in the last bit.  Included
// ahead of every Boost.Math header, this header has the double-precision
// evaluations read their constants straight as double literals, rounded
// once by the compiler:
//   - BOOST_MATH_BIG_CONSTANT (rational approximations such as erfc_inv's)
//     yields the double literal for a double;
//   - the Lanczos approximation of a double is lanczos13m53 with its
//     coefficients (Boost.Math, Boost Software License 1.0) as double
//     literals.
// DoublePolicy evaluates a double function in double: no promotion to long
// double, whose precision differs in the same way.
#pragma once

#include <boost/math/tools/big_constant.hpp>

#undef BOOST_MATH_BIG_CONSTANT
#define BOOST_MATH_BIG_CONSTANT(T, D, x) \
  (sizeof(T) <= sizeof(double) ? static_cast<T>(x) : static_cast<T>(BOOST_MATH_LARGEST_FLOAT_C(x)))

#include <boost/math/policies/policy.hpp>
#include <boost/math/special_functions/lanczos.hpp>

namespace torrenta {

using DoublePolicy = boost::math::policies::policy<boost::math::policies::promote_float<false>,
                                                   boost::math::policies::promote_double<false>>;

struct Lanczos13m53Double : public boost::integral_constant<int, 53>
{
  //
  // Use for double precision, when evaluated as a double:
  //
  template <class T>
  static T lanczos_sum(const T& z)
  {
     static const T num[13] = {
        static_cast<T>(23531376880.41075968857200767445163675473),
        static_cast<T>(42919803642.64909876895789904700198885093),
        static_cast<T>(35711959237.35566804944018545154716670596),
        static_cast<T>(17921034426.03720969991975575445893111267),
        static_cast<T>(6039542586.35202800506429164430729792107),
        static_cast<T>(1439720407.311721673663223072794912393972),
        static_cast<T>(248874557.8620541565114603864132294232163),
        static_cast<T>(31426415.58540019438061423162831820536287),
        static_cast<T>(2876370.628935372441225409051620849613599),
        static_cast<T>(186056.2653952234950402949897160456992822),
        static_cast<T>(8071.672002365816210638002902272250613822),
        static_cast<T>(210.8242777515793458725097339207133627117),
        static_cast<T>(2.506628274631000270164908177133837338626)
     };
     static const BOOST_MATH_INT_TABLE_TYPE(T, boost::uint32_t) denom[13] = {
        static_cast<boost::uint32_t>(0u),
        static_cast<boost::uint32_t>(39916800u),
        static_cast<boost::uint32_t>(120543840u),
        static_cast<boost::uint32_t>(150917976u),
        static_cast<boost::uint32_t>(105258076u),
        static_cast<boost::uint32_t>(45995730u),
        static_cast<boost::uint32_t>(13339535u),
        static_cast<boost::uint32_t>(2637558u),
        static_cast<boost::uint32_t>(357423u),
        static_cast<boost::uint32_t>(32670u),
        static_cast<boost::uint32_t>(1925u),
        static_cast<boost::uint32_t>(66u),
        static_cast<boost::uint32_t>(1u)
     };
     return boost::math::tools::evaluate_rational(num, denom, z);
  }

  template <class T>
  static T lanczos_sum_expG_scaled(const T& z)
  {
     static const T num[13] = {
        static_cast<T>(56906521.91347156388090791033559122686859),
        static_cast<T>(103794043.1163445451906271053616070238554),
        static_cast<T>(86363131.28813859145546927288977868422342),
        static_cast<T>(43338889.32467613834773723740590533316085),
        static_cast<T>(14605578.08768506808414169982791359218571),
        static_cast<T>(3481712.15498064590882071018964774556468),
        static_cast<T>(601859.6171681098786670226533699352302507),
        static_cast<T>(75999.29304014542649875303443598909137092),
        static_cast<T>(6955.999602515376140356310115515198987526),
        static_cast<T>(449.9445569063168119446858607650988409623),
        static_cast<T>(19.51992788247617482847860966235652136208),
        static_cast<T>(0.5098416655656676188125178644804694509993),
        static_cast<T>(0.006061842346248906525783753964555936883222)
     };
     static const BOOST_MATH_INT_TABLE_TYPE(T, boost::uint32_t) denom[13] = {
        static_cast<boost::uint32_t>(0u),
        static_cast<boost::uint32_t>(39916800u),
        static_cast<boost::uint32_t>(120543840u),
        static_cast<boost::uint32_t>(150917976u),
        static_cast<boost::uint32_t>(105258076u),
        static_cast<boost::uint32_t>(45995730u),
        static_cast<boost::uint32_t>(13339535u),
        static_cast<boost::uint32_t>(2637558u),
        static_cast<boost::uint32_t>(357423u),
        static_cast<boost::uint32_t>(32670u),
        static_cast<boost::uint32_t>(1925u),
        static_cast<boost::uint32_t>(66u),
        static_cast<boost::uint32_t>(1u)
     };
     return boost::math::tools::evaluate_rational(num, denom, z);
  }


  template<class T>
  static T lanczos_sum_near_1(const T& dz)
  {
     static const T d[12] = {
        static_cast<T>(2.208709979316623790862569924861841433016),
        static_cast<T>(-3.327150580651624233553677113928873034916),
        static_cast<T>(1.483082862367253753040442933770164111678),
        static_cast<T>(-0.1993758927614728757314233026257810172008),
        static_cast<T>(0.004785200610085071473880915854204301886437),
        static_cast<T>(-0.1515973019871092388943437623825208095123e-5),
        static_cast<T>(-0.2752907702903126466004207345038327818713e-7),
        static_cast<T>(0.3075580174791348492737947340039992829546e-7),
        static_cast<T>(-0.1933117898880828348692541394841204288047e-7),
        static_cast<T>(0.8690926181038057039526127422002498960172e-8),
        static_cast<T>(-0.2499505151487868335680273909354071938387e-8),
        static_cast<T>(0.3394643171893132535170101292240837927725e-9),
     };
     T result = 0;
     for(unsigned k = 1; k <= sizeof(d)/sizeof(d[0]); ++k)
     {
        result += (-d[k-1]*dz)/(k*dz + k*k);
     }
     return result;
  }

  template<class T>
  static T lanczos_sum_near_2(const T& dz)
  {
     static const T d[12] = {
        static_cast<T>(6.565936202082889535528455955485877361223),
        static_cast<T>(-9.8907772644920670589288081640128194231),
        static_cast<T>(4.408830289125943377923077727900630927902),
        static_cast<T>(-0.5926941084905061794445733628891024027949),
        static_cast<T>(0.01422519127192419234315002746252160965831),
        static_cast<T>(-0.4506604409707170077136555010018549819192e-5),
        static_cast<T>(-0.8183698410724358930823737982119474130069e-7),
        static_cast<T>(0.9142922068165324132060550591210267992072e-7),
        static_cast<T>(-0.5746670642147041587497159649318454348117e-7),
        static_cast<T>(0.2583592566524439230844378948704262291927e-7),
        static_cast<T>(-0.7430396708998719707642735577238449585822e-8),
        static_cast<T>(0.1009141566987569892221439918230042368112e-8),
     };
     T result = 0;
     T z = dz + 2;
     for(unsigned k = 1; k <= sizeof(d)/sizeof(d[0]); ++k)
     {
        result += (-d[k-1]*dz)/(z + k*z + k*k - 1);
     }
     return result;
  }

  static double g(){ return 6.024680040776729583740234375; }
};

}  // namespace torrenta

namespace boost {
namespace math {
namespace lanczos {

template <class Policy>
struct lanczos<double, Policy> {
  typedef torrenta::Lanczos13m53Double type;
};

}  // namespace lanczos
}  // namespace math
}  // namespace boost
