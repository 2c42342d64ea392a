// SPDX-License-Identifier: Apache-2.0
module razodaruvi.example/host

go 1.19
