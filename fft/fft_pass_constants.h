#pragma once
// Constants of the inner passes, shared by the scalar reference and every level's vector passes (each
// the double nearest to its exact value).

namespace fft_pass_constants {

constexpr double kSqrtHalf = 0.70710678118654752440084436210485;
constexpr double kCosPi8 = 0.92387953251128675612818318939679;
constexpr double kSinPi8 = 0.38268343236508977172845998403040;
constexpr double kCosPi16 = 0.98078528040323044912618223613424;
constexpr double kSinPi16 = 0.19509032201612826784828486847702;
constexpr double kCos3Pi16 = 0.83146961230254523707878837761791;
constexpr double kSin3Pi16 = 0.55557023301960222474283081394853;
constexpr double kMinusHalf = -0.5;
constexpr double kSqrt3Half = 0.86602540378443864676372317075294;
constexpr double kCos2Pi5 = 0.30901699437494742410229341718282;
constexpr double kSin2Pi5 = 0.95105651629515357211643933337938;
constexpr double kCos4Pi5 = -0.80901699437494742410229341718282;
constexpr double kSin4Pi5 = 0.58778525229247312916870595463907;

// Base table entries 0 … 7, T[j] = e^(i·(π/2)·φ(j)): the passes of blocks below 8 need no table.
constexpr double kBase[8][2] = {{1.0, 0.0},           {kSqrtHalf, kSqrtHalf}, {kCosPi8, kSinPi8},
                                {kSinPi8, kCosPi8},   {kCosPi16, kSinPi16},   {kSin3Pi16, kCos3Pi16},
                                {kCos3Pi16, kSin3Pi16}, {kSinPi16, kCosPi16}};
// e^(2πi·n/16) for n < 8: the roots of the inverse leaves.
constexpr double kRoot16[8][2] = {{1.0, 0.0},  {kCosPi8, kSinPi8},  {kSqrtHalf, kSqrtHalf}, {kSinPi8, kCosPi8},
                                  {0.0, 1.0},  {-kSinPi8, kCosPi8}, {-kSqrtHalf, kSqrtHalf}, {-kCosPi8, kSinPi8}};

}  // namespace fft_pass_constants
